#include "platform/audio/pulse_diversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "utils/runtime_folder.h"

namespace platform::audio {

namespace {

constexpr size_t kTokenLength = 16;
// Longer than any sink name the server accepts.
constexpr size_t kMaxRecord = 512;

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ~/.cache/castora, for a machine where the user has no safe runtime folder: a real
// folder (not a link) of ours that no other user can write, since the record says
// where the user's sound goes back to. Made (mode 0700) when `make` is set.
std::string CacheFolder(bool make) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || !IsFolder(home)) return std::string();
  const std::string cache = std::string(home) + "/.cache";
  const std::string folder = cache + "/castora";
  if (make) {
    mkdir(cache.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::string();
  }
  return folder;
}

std::string RecordPath(const std::string& folder, const std::string& token) {
  return folder + "/castora-diverted-" + token;
}

// The record's one line; false without a record (or an unusable one).
bool ReadRecord(const std::string& path, std::string* output) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kMaxRecord];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return false;
  std::string line(buffer, static_cast<size_t>(n));
  const size_t end = line.find('\n');
  if (end == std::string::npos) return false;  // cut short: not a record
  line.resize(end);
  if (line.empty()) return false;
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  *output = line;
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

float StandInMonitorGain(pa_volume_t stand_in) {
  const double linear = pa_sw_volume_to_linear(stand_in);
  if (linear <= 0.0) return 0.0f;
  return static_cast<float>(1.0 / linear);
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
    if (!folder.empty() && (folders.empty() || folders.front() != folder)) folders.push_back(folder);
  }
  return folders;
}

bool DiversionRecord::Write(const std::string& token, const std::string& output) {
  if (!ValidToken(token) || output.empty() || output.size() >= kMaxRecord) return false;
  const std::string folder = Folder();
  if (folder.empty()) return false;
  const std::string path = RecordPath(folder, token);
  const std::string aside = path + ".new";
  unlink(aside.c_str());
  const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string line = output + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(aside.c_str(), path.c_str()) != 0) {
    unlink(aside.c_str());
    return false;
  }
  return true;
}

bool DiversionRecord::Read(const std::string& token, std::string* output) {
  if (!ValidToken(token)) return false;
  for (const std::string& folder : Folders()) {
    if (ReadRecord(RecordPath(folder, token), output)) return true;
  }
  return false;
}

void DiversionRecord::Remove(const std::string& token) {
  if (!ValidToken(token)) return;
  for (const std::string& folder : Folders()) unlink(RecordPath(folder, token).c_str());
}

}  // namespace platform::audio
