#include "platform/audio/pulse_diversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "utils/runtime_folder.h"

namespace platform::audio {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope (unset for nothing) and puts it back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every record under `root` (links to folders not followed).
std::vector<std::string> RecordsUnder(const fs::path& root) {
  std::vector<std::string> records;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().rfind("castora-diverted-", 0) == 0) records.push_back(entry.path());
  }
  return records;
}

// Where the record of the output a stand-in stands in for is kept, and that a run from
// another environment (a desktop session, `sudo -u`, `su`, cron) finds it. The user's
// "/run/user/<uid>" is made in a private folder that stands for "/run".
TEST(DiversionRecordTest, KeptInTheUsersOwnFolderAndFoundFromAnotherEnvironment) {
  std::string pattern = fs::temp_directory_path() / "castora-record-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path scratch = pattern;
  const std::string run = scratch / "run";
  const std::string no_run = scratch / "no-run";  // no "user/<uid>" in it
  const std::string run_user = run + "/user/" + std::to_string(::geteuid());
  const std::string elsewhere = scratch / "elsewhere";
  const std::string open = scratch / "open";
  const std::string link = scratch / "link";
  for (const std::string& folder : {run_user, elsewhere, open, no_run}) fs::create_directories(folder);
  ASSERT_EQ(::chmod(run_user.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  fs::create_directory_symlink(elsewhere, link);
  // The links are another user's (root may place them): one of this user's own would be
  // followed like the folder it names. Without root those rows are left out.
  const bool others_links = ::geteuid() == 0 && ::lchown(link.c_str(), 4243, 4243) == 0;

  const std::optional<std::string> unset;
  enum class Home { kFresh, kMissing, kCacheOpen, kCacheLink };
  struct Case {
    const char* what;
    std::string writer_run, reader_run;
    std::optional<std::string> writer_runtime, reader_runtime;  // XDG_RUNTIME_DIR
    Home home;
    std::string kept_in;  // under the row's HOME when relative; empty: nothing written
  };
  const Case cases[] = {
      {"session writes, a run without the variable reads", run, run, elsewhere, unset, Home::kFresh, run_user},
      {"written without the variable, read from a session", run, run, unset, elsewhere, Home::kFresh, run_user},
      {"no /run/user/<uid>: the variable's safe folder", no_run, no_run, elsewhere, elsewhere, Home::kFresh,
       elsewhere},
      {"the variable names a folder open to all", no_run, no_run, open, open, Home::kFresh, ".cache/castora"},
      {"the variable names another user's link to a safe folder", no_run, no_run, link, link, Home::kFresh,
       ".cache/castora"},
      {"written without a runtime folder, read with one", no_run, run, unset, elsewhere, Home::kFresh,
       ".cache/castora"},
      {"unsafe variable, no usable HOME", no_run, no_run, open, open, Home::kMissing, ""},
      {"~/.cache/castora open to all", no_run, no_run, unset, unset, Home::kCacheOpen, ""},
      {"~/.cache/castora another user's link to a safe folder", no_run, no_run, unset, unset, Home::kCacheLink, ""},
  };
  ScopedVariable run_folder(utils::kRunFolderVariable, unset);
  ScopedVariable runtime("XDG_RUNTIME_DIR", unset);
  ScopedVariable home("HOME", unset);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!others_links && (c.writer_runtime == link || c.home == Home::kCacheLink)) continue;
    const fs::path home_folder = scratch / ("home" + std::to_string(row++));
    if (c.home != Home::kMissing) fs::create_directories(home_folder / ".cache");
    if (c.home == Home::kCacheOpen) {
      fs::create_directory(home_folder / ".cache/castora");
      ASSERT_EQ(::chmod((home_folder / ".cache/castora").c_str(), 0777), 0);
    }
    if (c.home == Home::kCacheLink) {
      fs::create_directory_symlink(elsewhere, home_folder / ".cache/castora");
      ASSERT_EQ(::lchown((home_folder / ".cache/castora").c_str(), 4243, 4243), 0);
    }
    home.Set(home_folder.string());
    const std::string token = DiversionRecord::NewToken();

    run_folder.Set(c.writer_run);
    runtime.Set(c.writer_runtime);
    const bool written = DiversionRecord::Write(token, "headset", "/run/user/1000/pulse/native");
    EXPECT_EQ(written, !c.kept_in.empty());
    std::vector<std::string> expected;
    if (!c.kept_in.empty()) {
      const fs::path folder = c.kept_in[0] == '/' ? fs::path(c.kept_in) : home_folder / c.kept_in;
      expected.push_back(folder / ("castora-diverted-" + token));
      struct stat st {};
      EXPECT_TRUE(::lstat(folder.c_str(), &st) == 0 && (st.st_mode & 077) == 0)
          << "no one else may put a record in " << folder;
    }
    EXPECT_EQ(RecordsUnder(scratch), expected);

    run_folder.Set(c.reader_run);
    runtime.Set(c.reader_runtime);
    std::string output;
    EXPECT_EQ(DiversionRecord::Read(token, &output), written);
    EXPECT_EQ(output, written ? "headset" : "");
    DiversionRecord::Remove(token);
    const std::vector<std::string> left = RecordsUnder(scratch);
    EXPECT_TRUE(left.empty());
    for (const std::string& record : left) fs::remove(record);  // the next row starts clean
  }
  fs::remove_all(scratch);
}

// The records of one server are found by its address; another server's are not, nor
// those of an earlier version (no address), which another server may still use.
TEST(DiversionRecordTest, RecordsAreFoundByTheirServer) {
  std::string pattern = fs::temp_directory_path() / "castora-record-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path scratch = pattern;
  const fs::path run_user = scratch / "run" / "user" / std::to_string(::geteuid());
  fs::create_directories(run_user);
  ASSERT_EQ(::chmod(run_user.c_str(), 0700), 0);
  ScopedVariable run_folder(utils::kRunFolderVariable, (scratch / "run").string());
  ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedVariable home("HOME", scratch.string());

  const std::string ours = DiversionRecord::NewToken(), theirs = DiversionRecord::NewToken();
  const std::string older = DiversionRecord::NewToken();
  ASSERT_TRUE(DiversionRecord::Write(older, "headset", "/a/pulse/native"));
  {
    std::ofstream file(run_user / ("castora-diverted-" + older));
    file << "headset\n";  // as an earlier version wrote it
  }
  ASSERT_TRUE(DiversionRecord::Write(ours, "speaker", "/a/pulse/native"));
  ASSERT_TRUE(DiversionRecord::Write(theirs, "usb", "/b/pulse/native"));
  const std::vector<std::string> found = DiversionRecord::Tokens("/a/pulse/native");
  EXPECT_EQ(found, std::vector<std::string>{ours});
  std::string output;
  EXPECT_TRUE(DiversionRecord::Read(older, &output));
  EXPECT_EQ(output, "headset");
  EXPECT_FALSE(DiversionRecord::Write(ours, "speaker", "two\nlines"));
  for (const std::string& token : {ours, theirs, older}) DiversionRecord::Remove(token);
  EXPECT_EQ(DiversionRecord::Tokens("/a/pulse/native"), std::vector<std::string>{});
  fs::remove_all(scratch);
}

// Which gain a block of the stand-in's monitor gets: the level it was rendered at as a
// linear scale, and around a change the smaller of the two, so that no block is ever
// louder than the louder level; none while a level it depends on is not fetched.
TEST(DiversionPolicyTest, ABlockGetsTheGainOfTheLevelItWasRenderedAt) {
  using std::chrono::milliseconds;
  const pa_volume_t ten = PA_VOLUME_NORM / 10;
  const float at_ten = StandInGain(ten);
  EXPECT_NEAR(at_ten, static_cast<double>(ten) / PA_VOLUME_NORM / pa_sw_volume_to_linear(ten), 1e-3);
  EXPECT_FLOAT_EQ(StandInGain(PA_VOLUME_NORM), 1.0f);
  EXPECT_FLOAT_EQ(StandInGain(PA_VOLUME_MUTED), 0.0f);
  EXPECT_NEAR(StandInGain(PA_VOLUME_NORM * 3 / 2), 1.0 / pa_sw_volume_to_linear(PA_VOLUME_NORM * 3 / 2), 1e-6);

  const auto t = std::chrono::steady_clock::now();
  StandInLevels levels(ten);
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), t), at_ten);
  // 10 % to 100 %, told at t: blocks from kLevelHold before on get the smaller gain.
  levels.Told(t);
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), t - kLevelHold - milliseconds(1)), at_ten);
  EXPECT_FALSE(BlockGain(levels.changes(), t - kLevelHold + milliseconds(1)));
  levels.Fetched(PA_VOLUME_NORM, t + milliseconds(1));
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), t - kLevelHold + milliseconds(1)), 1.0f);
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), t + milliseconds(500)), 1.0f);
  // And back to 10 % at t + 1 s: blocks at the old level may still come for a while.
  const auto back = t + std::chrono::seconds(1);
  levels.Told(back);
  levels.Fetched(ten, back);
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), back + kLevelLookBack - milliseconds(1)), 1.0f);
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), back + kLevelLookBack + milliseconds(1)), at_ten);
  // A change told whose fetch found no sink changed nothing.
  const auto later = back + std::chrono::seconds(1);
  levels.Told(later);
  EXPECT_FALSE(BlockGain(levels.changes(), later));
  levels.NothingChanged();
  EXPECT_FLOAT_EQ(*BlockGain(levels.changes(), later), at_ten);
}

SinkInfo Sink(uint32_t index, const std::string& name) {
  SinkInfo sink;
  sink.index = index;
  sink.name = name;
  if (IsStandInName(name)) sink.diverted_record = "0123456789abcdef";
  return sink;
}

// Which output the diversion follows, from what the server shows: the user's pick, the
// output followed while it is there, the one a lost connection had while the restarted
// server makes others the default, and no output at all.
TEST(DiversionPolicyTest, FollowsTheUsersOutput) {
  const SinkInfo stand_in = Sink(9, "castora_muted_output");
  const SinkInfo speaker = Sink(1, "speaker"), usb = Sink(2, "usb"), headset = Sink(3, "headset");
  struct Case {
    const char* what;
    std::vector<SinkInfo> sinks;
    std::string server_default, wanted;
    uint32_t followed;
    const char* to;  // null: nothing changes
    bool wanted_came;
  };
  const Case cases[] = {
      {"the stand-in is still the default", {speaker, stand_in, headset}, "castora_muted_output", "", 1, nullptr,
       false},
      {"the user picked the headset", {speaker, stand_in, headset}, "headset", "", 1, "headset", false},
      {"the user picked the output followed", {speaker, stand_in, headset}, "speaker", "", 1, "speaker", false},
      {"the output followed went away", {usb, stand_in, headset}, "castora_muted_output", "", 1, "usb", false},
      {"the wanted output came back", {speaker, usb, stand_in, headset}, "usb", "headset", 1, "headset", true},
      {"the wanted output is still missing", {speaker, usb, stand_in}, "usb", "headset", 1, "usb", false},
      {"no output at all", {stand_in}, "castora_muted_output", "", 1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FollowDecision decision = DecideFollow(c.sinks, c.server_default, c.wanted, c.followed);
    EXPECT_EQ(decision.to != nullptr ? decision.to->name : "nothing", c.to != nullptr ? c.to : "nothing");
    EXPECT_EQ(decision.wanted_came, c.wanted_came);
  }
}

// A stand-in is known by its name and a property only a stand-in carries; a sink of
// another program with one of them alone is an output.
TEST(DiversionPolicyTest, AStandInIsKnownByItsNameAndProperty) {
  SinkInfo ours = Sink(9, "castora_muted_output.2");
  EXPECT_TRUE(IsStandIn(ours));
  ours.diverted_record.clear();
  ours.diverted_from = "speaker";  // one of an earlier version
  EXPECT_TRUE(IsStandIn(ours));
  SinkInfo other = Sink(4, "another_programs_sink");
  other.diverted_from = "speaker";
  EXPECT_FALSE(IsStandIn(other));
  SinkInfo bare;
  bare.name = "castora_muted_output";
  EXPECT_FALSE(IsStandIn(bare));
}

// Only streams on the user's output are caught; each one caught from an output goes
// back there while it is plugged in, the others to where they are sent (or nowhere).
TEST(DiversionPolicyTest, CatchesAndGivesBackStreams) {
  const std::vector<StreamOnSink> playing = {{20, 1}, {21, 2}, {22, 1}};
  EXPECT_EQ(StreamsToCatch(playing, 1), (std::vector<uint32_t>{20, 22}));
  EXPECT_EQ(StreamsToCatch(playing, 5), std::vector<uint32_t>{});

  const std::vector<SinkInfo> sinks = {Sink(1, "speaker"), Sink(3, "headset"), Sink(9, "castora_muted_output")};
  const std::vector<StreamOnSink> on_stand_in = {{10, 9}, {11, 9}, {12, 9}, {13, 1}};
  const std::map<uint32_t, std::string> origins = {{10, "headset"}, {11, "unplugged"}, {13, "headset"}};
  EXPECT_EQ(StreamsBack(on_stand_in, 9, origins, sinks, 1), (std::vector<StreamOnSink>{{10, 3}, {11, 1}, {12, 1}}));
  EXPECT_EQ(StreamsBack(on_stand_in, 9, origins, sinks, PA_INVALID_INDEX), (std::vector<StreamOnSink>{{10, 3}}));
}

}  // namespace
}  // namespace platform::audio
