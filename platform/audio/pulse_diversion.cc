#include "platform/audio/pulse_diversion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "utils/runtime_folder.h"
#include "utils/safe_path.h"

namespace platform::audio {

namespace {

// ValidToken demands exactly this many lowercase hex digits, so a token can never add a path
// separator to RecordPath.
constexpr size_t kTokenLength = 16;
// Longer than any sink name the server accepts.
constexpr size_t kMaxRecord = 512;

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ~/.cache/castora, for a machine where the user has no safe runtime folder: a private
// folder of ours that only root and we can change (utils/safe_path.h), since the
// record says where the user's sound goes back to. Made (mode 0700) when `make` is set.
std::string CacheFolder(bool make) {
  const char* home = std::getenv("HOME");
  // Without an absolute, existing HOME there is no cache folder at all, and Write then fails.
  if (home == nullptr || home[0] != '/' || !IsFolder(home)) return std::string();
  const std::string cache = std::string(home) + "/.cache";
  const std::string folder = cache + "/castora";
  if (make) {
    // Both results are ignored: an existing folder is fine, because IsSafePath alone decides
    // whether the folder is used.
    mkdir(cache.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  return utils::IsSafePath(folder, utils::PathUser::Current(), utils::PathEnd::kPrivateFolder) ? folder
                                                                                               : std::string();
}

std::string RecordPath(const std::string& folder, const std::string& token) {
  return folder + "/castora-diverted-" + token;
}

// Newlines are bytes below 0x20 too, so a name that passes cannot break the line layout of a
// record. Bytes of 0x80 and above pass, and an empty string passes.
bool PlainLine(const std::string& line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The record's output, and the server it names (empty in a record without one); false
// without a record (or an unusable one).
bool ReadRecord(const std::string& path, std::string* output, std::string* server) {
  // O_NOFOLLOW refuses a symlink placed at the record's name.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kMaxRecord];
  // Write never makes a record longer than kMaxRecord, so one read is meant to take it whole.
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return false;
  const std::string text(buffer, static_cast<size_t>(n));
  const size_t end = text.find('\n');
  if (end == std::string::npos) return false;  // cut short: not a record
  const std::string line = text.substr(0, end);
  if (line.empty() || !PlainLine(line)) return false;
  const size_t server_end = text.find('\n', end + 1);
  // For "out\nsrv\n", end is 3 and server_end is 7, so second is "srv". A one-line record, or a
  // second line without its newline, gives an empty server.
  const std::string second = server_end == std::string::npos ? std::string() : text.substr(end + 1, server_end - end - 1);
  *output = line;
  *server = PlainLine(second) ? second : std::string();
  return true;
}

}  // namespace

FollowDecision DecideFollow(const std::vector<SinkInfo>& sinks, const std::string& server_default,
                            const std::string& wanted, uint32_t followed) {
  const SinkInfo* chosen = nullptr;
  const SinkInfo* came = nullptr;
  const SinkInfo* still_there = nullptr;
  const SinkInfo* first = nullptr;
  for (const SinkInfo& s : sinks) {
    if (IsStandIn(s)) continue;
    if (s.name == server_default) chosen = &s;
    if (!wanted.empty() && s.name == wanted) came = &s;
    if (s.index == followed) still_there = &s;
    if (first == nullptr) first = &s;
  }
  // The wanted one wins while it is missing: a restarted server makes outputs the
  // default of its own accord as they come back, which is no pick of the user's.
  FollowDecision decision;
  decision.wanted_came = came != nullptr;
  decision.to = came != nullptr ? came : chosen != nullptr ? chosen : still_there != nullptr ? still_there : first;
  if (decision.to != nullptr && decision.to->index == followed && IsStandInName(server_default)) decision.to = nullptr;
  return decision;
}

std::vector<uint32_t> StreamsToCatch(const std::vector<StreamOnSink>& streams, uint32_t output) {
  std::vector<uint32_t> caught;
  for (const StreamOnSink& stream : streams) {
    if (stream.second == output) caught.push_back(stream.first);
  }
  return caught;
}

std::vector<StreamOnSink> StreamsBack(const std::vector<StreamOnSink>& streams, uint32_t stand_in,
                                      const std::map<uint32_t, std::string>& origins,
                                      const std::vector<SinkInfo>& sinks, uint32_t others) {
  std::vector<StreamOnSink> moves;
  for (const StreamOnSink& stream : streams) {
    if (stream.second != stand_in) continue;
    uint32_t to = others;
    auto origin = origins.find(stream.first);
    if (origin != origins.end()) {
      for (const SinkInfo& s : sinks) {
        if (!IsStandIn(s) && s.name == origin->second) to = s.index;
      }
    }
    if (to != PA_INVALID_INDEX) moves.emplace_back(stream.first, to);
  }
  return moves;
}

VolumeSync DecideVolumeSync(pa_volume_t stand_in, pa_volume_t output, pa_volume_t synced) {
  if (stand_in != synced) return stand_in == output ? VolumeSync::kNone : VolumeSync::kStandInToOutput;
  if (output != synced) return VolumeSync::kOutputToStandIn;
  return VolumeSync::kNone;
}

float StandInGain(pa_volume_t level) {
  const double curve = pa_sw_volume_to_linear(level);
  if (curve <= 0.0) return 0.0f;
  // Levels above the norm are capped at a linear scale of 1. With the norm the gain is 1. With
  // half the norm on libpulse's cubic curve, the gain is 0.5 / 0.125 = 4.
  const double linear = std::min(1.0, static_cast<double>(level) / PA_VOLUME_NORM);
  return static_cast<float>(linear / curve);
}

StandInLevels::StandInLevels(pa_volume_t level) {
  // Dated at the earliest time point and already known, so this entry covers every block before
  // any change.
  changes_.push_back(LevelChange{std::chrono::steady_clock::time_point::min(), level, true});
}

void StandInLevels::Told(std::chrono::steady_clock::time_point told) {
  // What a block still waiting could need: the level in effect kLevelLookBack before it
  // arrived, and blocks never wait long (a fetch answers in milliseconds).
  const auto forget_before = told - kLevelLookBack - std::chrono::seconds(2);
  while (changes_.size() > 1 && changes_[1].known && changes_[1].told < forget_before) changes_.pop_front();
  // The entry carries the last level until a fetch answers.
  changes_.push_back(LevelChange{told, changes_.back().level, false});
}

void StandInLevels::Fetched(pa_volume_t level, std::chrono::steady_clock::time_point now) {
  for (LevelChange& change : changes_) {
    // Answers fill the oldest entry still waiting.
    if (!change.known) {
      change.level = level;
      change.known = true;
      return;
    }
  }
  // With nothing waiting, an entry is added only when the level actually differs.
  if (level != changes_.back().level) changes_.push_back(LevelChange{now, level, true});
}

void StandInLevels::NothingChanged() {
  // The loop starts at 1 because the front entry is always known.
  for (size_t n = 1; n < changes_.size(); ++n) {
    if (!changes_[n].known) {
      changes_[n].level = changes_[n - 1].level;
      changes_[n].known = true;
      return;
    }
  }
}

std::optional<float> BlockGain(const std::deque<LevelChange>& changes, std::chrono::steady_clock::time_point arrived) {
  const auto from = arrived - kLevelLookBack;
  const auto to = arrived + kLevelHold;
  std::optional<float> gain;
  for (size_t n = 0; n < changes.size(); ++n) {
    // In effect from when it was told until the next one was.
    const bool after_from = n + 1 == changes.size() || changes[n + 1].told > from;
    if (changes[n].told > to || !after_from) continue;
    // Any unknown level in the window makes the gain undecided.
    if (!changes[n].known) return std::nullopt;
    const float g = StandInGain(changes[n].level);
    gain = gain ? std::min(*gain, g) : g;
  }
  return gain;
}

std::string DiversionRecord::NewToken() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string token;
  for (size_t i = 0; i < kTokenLength; ++i) token += kHex[random() % 16];
  return token;
}

bool DiversionRecord::ValidToken(const std::string& token) {
  if (token.size() != kTokenLength) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string DiversionRecord::Folder() {
  const std::string runtime = utils::RuntimeFolder();
  return runtime.empty() ? CacheFolder(true) : runtime;
}

std::vector<std::string> DiversionRecord::Folders() {
  std::vector<std::string> folders;
  for (const std::string& folder : {utils::RuntimeFolder(), CacheFolder(false)}) {
    // Dedupe compares with the first element only, which is enough for two candidates.
    if (!folder.empty() && (folders.empty() || folders.front() != folder)) folders.push_back(folder);
  }
  return folders;
}

bool DiversionRecord::Write(const std::string& token, const std::string& output, const std::string& server) {
  // The 2 is for the two newlines, so the record fits one read in ReadRecord.
  if (!ValidToken(token) || output.empty() || output.size() + server.size() + 2 > kMaxRecord) return false;
  if (!PlainLine(output) || !PlainLine(server)) return false;
  const std::string folder = Folder();
  if (folder.empty()) return false;
  const std::string path = RecordPath(folder, token);
  const std::string aside = path + ".new";
  // This clears an aside file a killed run left behind, so O_EXCL can succeed.
  unlink(aside.c_str());
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // An empty server writes a one-line record.
  const std::string line = output + "\n" + (server.empty() ? std::string() : server + "\n");
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool closed = close(fd) == 0;
  // rename within one folder swaps the whole file in. On any failure the aside file is removed,
  // and the old record stays.
  if (!written || !closed || rename(aside.c_str(), path.c_str()) != 0) {
    unlink(aside.c_str());
    return false;
  }
  return true;
}

bool DiversionRecord::Read(const std::string& token, std::string* output) {
  if (!ValidToken(token)) return false;
  std::string server;
  for (const std::string& folder : Folders()) {
    // The first folder with a usable record wins.
    if (ReadRecord(RecordPath(folder, token), output, &server)) return true;
  }
  return false;
}

std::vector<std::string> DiversionRecord::Tokens(const std::string& server) {
  const std::string prefix = "castora-diverted-";
  std::vector<std::pair<time_t, std::string>> found;
  for (const std::string& folder : Folders()) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string token = name.substr(prefix.size());
      std::string output, on;
      struct stat st;
      // lstat dates the record entry itself, without following a link.
      if (!ValidToken(token) || lstat(RecordPath(folder, token).c_str(), &st) != 0 ||
          !ReadRecord(RecordPath(folder, token), &output, &on) || on != server) {
        continue;
      }
      bool seen = false;
      // A token found in both folders is listed once, with the date found first.
      for (const auto& f : found) seen = seen || f.second == token;
      if (!seen) found.emplace_back(st.st_mtime, token);
    }
    closedir(dir);
  }
  // A stable sort keeps folder and directory order among equal dates.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> tokens;
  for (const auto& f : found) tokens.push_back(f.second);
  return tokens;
}

void DiversionRecord::Remove(const std::string& token) {
  if (!ValidToken(token)) return;
  // unlink failures, such as a missing file, are ignored.
  for (const std::string& folder : Folders()) unlink(RecordPath(folder, token).c_str());
}

}  // namespace platform::audio
