/*
 * Tests the logger utilities. They check how LOGLEVEL maps to a level, which old files the cleanup
 * removes, where CreateLogger puts its daily file and how it copes with missing folders, and what
 * the process-wide logger does with repeated initialisation and with control characters. ScopedEnv
 * and TempDir give each test its own environment variables and folder and undo them afterwards.
 * spdlog::drop_all clears spdlog's registry, so a later CreateLogger with the same name starts
 * afresh.
 */
#include "utils/logger.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/daily_file_sink.h>

namespace fs = std::filesystem;
namespace logger = zorvax::utils::logger;

namespace {

const char* const kLogTag = "TEST::logger";

class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The earlier value, if any, is kept as a copy,
  // because getenv's pointer may change once setenv runs.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    // An earlier value that was empty is restored as unset.
    if (old_.empty()) ::unsetenv(name_); else ::setenv(name_, old_.c_str(), 1);
  }
 private:
  const char* name_;
  std::string old_;
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/castora-logger-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns tmpl, so path_ copies it before tmpl goes
    // out of scope.
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
 private:
  std::string path_;
};

// This is the local date in the form the expected daily file name uses, for example 2024-05-01.
std::string Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void SetMtime(const fs::path& p, std::time_t when) {
  // Access and modification times are both set in whole seconds. ASSERT in a void helper ends only
  // this helper, not the calling test.
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

}  // namespace

// Only the exact lower-case names map to a level, with "error" mapping to err. Unset, empty,
// upper-case, "off" and unknown names all fall back to info.
TEST(LoggerLevel, ComesFromLoglevelExactly) {
  struct Case { const char* value; spdlog::level::level_enum want; };
  const Case cases[] = {
      {nullptr, spdlog::level::info},     {"trace", spdlog::level::trace},
      {"debug", spdlog::level::debug},    {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},      {"error", spdlog::level::err},
      {"critical", spdlog::level::critical}, {"DEBUG", spdlog::level::info},
      {"off", spdlog::level::info},       {"", spdlog::level::info},
      {"warning", spdlog::level::info},
  };
  for (const Case& c : cases) {
    ScopedEnv env("LOGLEVEL", c.value);
    EXPECT_EQ(logger::LevelFromEnvironment(), c.want) << (c.value ? c.value : "(unset)");
  }
}

// The limit is three days before now: a file 60 seconds past it is removed and one 60 seconds
// short of it is kept. A folder stays whatever its age.
TEST(LoggerRemoveOldLogs, DeletesOnlyPlainFilesOlderThanThreeDays) {
  TempDir dir;
  const std::time_t now = std::time(nullptr);
  const fs::path base = dir.path();
  struct Case { const char* name; std::time_t mtime; bool kept; };
  const Case cases[] = {
      {"old.log", now - 3 * 24 * 3600 - 60, false},
      {"old.txt", now - 10 * 24 * 3600, false},        // any name, not only *.log
      {"young.log", now - 3 * 24 * 3600 + 60, true},
      {"future.log", now + 30 * 24 * 3600, true},       // clock skew is not age
  };
  for (const Case& c : cases) {
    std::ofstream(base / c.name) << "x";
    SetMtime(base / c.name, c.mtime);
  }
  fs::create_directory(base / "olddir");
  SetMtime(base / "olddir", now - 10 * 24 * 3600);

  logger::RemoveOldLogs(dir.path(), now);

  for (const Case& c : cases) EXPECT_EQ(fs::exists(base / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::exists(base / "olddir"));
}

TEST(LoggerCreate, WritesDailyFileUnderAppdataAndCleansOnNextStart) {
  TempDir dir;
  ScopedEnv appdata("APPDATA", dir.path().c_str());
  ScopedEnv level("LOGLEVEL", "debug");

  // Logging is at debug, set through LOGLEVEL, so the debug line below is written to the file.
  auto first = logger::CreateLogger("Castora");
  first->debug("[{}][{}]: {}", "TAG", "Func:12", "hello");
  first->flush();
  const fs::path logdir = fs::path(dir.path()) / "Castora" / "log";
  const std::string pid = std::to_string(::getpid());
  // The expected file name is zorvax_<pid>_0_<today>.log inside APPDATA/Castora/log.
  const fs::path file0 = logdir / ("zorvax_" + pid + "_0_" + Today() + ".log");
  ASSERT_TRUE(fs::exists(file0)) << file0;
  const std::string text = ReadFile(file0);
  // Each line carries "[level] " before the message and ends with CR LF.
  EXPECT_NE(text.find("[debug] [TAG][Func:12]: hello\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [thread "), std::string::npos);
  spdlog::drop_all();

  // Second start: the folder exists now, so old files are cleaned and a young one kept.
  std::ofstream(logdir / "stale.log") << "x";
  // Five days exceeds the three-day limit, while file0, written moments earlier, is kept.
  SetMtime(logdir / "stale.log", std::time(nullptr) - 5 * 24 * 3600);
  auto second = logger::CreateLogger("Castora");
  EXPECT_FALSE(fs::exists(logdir / "stale.log"));
  EXPECT_TRUE(fs::exists(file0));
  spdlog::drop_all();
}

TEST(LoggerCreate, MissingAppdataParentGivesUsableFallback) {
  TempDir dir;
  const std::string missing = dir.path() + "/does/not/exist";
  ScopedEnv appdata("APPDATA", missing.c_str());
  // A missing APPDATA parent still yields a logger that can be written to, and the missing path is
  // not created.
  auto fallback = logger::CreateLogger("Castora");
  ASSERT_NE(fallback, nullptr);
  fallback->info("still usable");
  EXPECT_FALSE(fs::exists(missing));
}

// Without APPDATA, the log folder goes under XDG_DATA_HOME, and its missing parents are made.
TEST(LoggerCreate, XdgRootIsCreatedWhenAppdataUnset) {
  TempDir dir;
  const std::string xdg = dir.path() + "/fresh/share";
  ScopedEnv appdata("APPDATA", nullptr);
  ScopedEnv data("XDG_DATA_HOME", xdg.c_str());
  auto l = logger::CreateLogger("Castora");
  EXPECT_TRUE(fs::is_directory(xdg + "/Castora/log"));
  spdlog::drop_all();
}

TEST(LoggerProcess, LevelFunctionsUseTheLoggerOfTheFirstCall) {
  // GetLogger returns Init's logger whatever name it is given, and LOG_INFO writes to it.
  auto& a = logger::Init("Castora");
  auto& b = logger::GetLogger("SomethingElse");
  EXPECT_EQ(a.get(), b.get());
  LOG_INFO("value {}", 42);
  logger::Flush();
}

// A message carrying a peer's text stays one line: its control characters are written
// escaped, none forges a line or hides what follows it.
TEST(LoggerProcess, ControlCharactersAreWrittenEscaped) {
  auto& process = logger::Init("Castora");
  // The test expects the first sink to be a daily file sink and stops when the logger fell back to
  // another kind.
  auto* file = dynamic_cast<spdlog::sinks::daily_file_sink_mt*>(process->sinks().front().get());
  ASSERT_NE(file, nullptr) << "no log file in this environment";
  // The message holds CR LF, a NUL, ESC, a tab, DEL and the C1 control U+0085 (bytes C2 85), then
  // é (bytes C3 A9).
  const std::string version = std::string("R.1\r\n12:00:00.000 [thread 1][info] forged") + '\0' +
                              "hidden\x1b[2J\t\x7f\xc2\x85" + "end \xc3\xa9";
  LOG_INFO("Receiver version: {}", version);
  logger::Flush();
  const std::string text = ReadFile(file->filename());
  const std::string line =
      R"(Receiver version: R.1\r\n12:00:00.000 [thread 1][info] forged\x00hidden\x1b[2J\t\x7f)"
      "\\u0085end \xc3\xa9\r\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // No line may begin with "forged", which shows the CR LF inside the message was not written raw.
  EXPECT_EQ(text.find("\nforged"), std::string::npos);
}
