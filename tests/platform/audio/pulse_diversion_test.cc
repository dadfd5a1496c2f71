#include "platform/audio/pulse_diversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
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
    const bool written = DiversionRecord::Write(token, "headset");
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

}  // namespace
}  // namespace platform::audio
