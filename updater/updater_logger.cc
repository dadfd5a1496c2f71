/*
 * Builds the updater's process-wide spdlog logger and routes the tagged Log functions to it. The
 * logger writes either to a daily file sink whose files are named by the minute they open, or to
 * standard error. GetLogger makes it on the first call and returns the same instance afterwards.
 * When the log folder or file cannot be had, a fallback writing to standard error takes its place.
 */
#include "updater/updater_logger.h"

#include <exception>
#include <optional>

#include <fmt/format.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/daily_file_sink.h>

#include "utils/logger.h"

namespace {

constexpr const char* kLoggerName = "zorvax::utils::logger::msvc";

// Names each file after the moment it is opened, so that every start of the updater
// (and every midnight) begins a file of its own; two starts in the same minute share
// one and append to it.
struct MinuteFileNameCalculator {
  // spdlog calls this when the sink opens and at each daily rotation, passing the base
  // "<logdir>/zorvax.log".
  static spdlog::filename_t calc_filename(const spdlog::filename_t& filename,
                                          const std::tm& now_tm) {
    return UpdaterLogFileName(filename, now_tm);
  }
};
using MinuteDailySink = spdlog::sinks::daily_file_sink<std::mutex, MinuteFileNameCalculator>;

void TryRegister(const std::shared_ptr<spdlog::logger>& logger) {
  // The name may already be taken in this process (the client's logger, or an earlier
  // logger made by a test): the updater's logger then simply stays unregistered.
  try {
    spdlog::register_logger(logger);
  } catch (const std::exception&) {
  }
}

// Left at the default level and pattern and never registered; its single error line says why file
// logging failed.
std::shared_ptr<spdlog::logger> CreateFallbackLogger() {
  auto logger = std::make_shared<spdlog::logger>(
      kLoggerName, std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>());
  logger->error("[ZorvaxLogger] Fail to create directory");
  return logger;
}

void SetLinePattern(spdlog::logger& logger) {
  logger.set_formatter(std::make_unique<spdlog::pattern_formatter>("%H:%M:%S.%e [thread %t][%l] %v",
                                                                   spdlog::pattern_time_type::local));
}

std::shared_ptr<spdlog::logger> CreateStandardErrorLogger() {
  auto logger =
      std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>());
  // Flushing at trace level writes every line out at once; unlike the file logger, this one is not
  // registered.
  logger->flush_on(spdlog::level::trace);
  logger->set_level(zorvax::utils::logger::LevelFromEnvironment());
  SetLinePattern(*logger);
  return logger;
}

}  // namespace

std::string UpdaterLogFileName(const std::string& base, const std::tm& now) {
  std::string stem;
  std::string ext;
  // "<logdir>/zorvax.log" splits into "<logdir>/zorvax" and ".log". std::tm counts years from 1900
  // and months from 0, so tm_mon 0 and tm_mday 5 at 09:07 end the name in "-01-05_09-07.log" after
  // the year.
  std::tie(stem, ext) = spdlog::details::file_helper::split_by_extension(base);
  return fmt::format("{}_{:04d}-{:02d}-{:02d}_{:02d}-{:02d}{}", stem, now.tm_year + 1900,
                     now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, ext);
}

std::shared_ptr<spdlog::logger> CreateUpdaterLogger(const std::string& folder) {
  const std::optional<std::string> prepared = zorvax::utils::logger::PrepareLogFolder(folder);
  if (!prepared) return CreateFallbackLogger();
  const std::string& logdir = *prepared;

  std::shared_ptr<spdlog::logger> logger;
  try {
    // The sink rotates at 00:00 and does not truncate, so a file opened again within the same
    // minute is appended to.
    auto sink = std::make_shared<MinuteDailySink>(logdir + "/zorvax.log", 0, 0, false);
    logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
  } catch (const std::exception&) {
    return CreateFallbackLogger();
  }
  TryRegister(logger);
  logger->flush_on(spdlog::level::warn);
  logger->set_level(zorvax::utils::logger::LevelFromEnvironment());
  SetLinePattern(*logger);
  return logger;
}

// The static is built on the first call only, and later calls return it whatever folder they pass;
// this is why the Log functions may pass any name.
std::shared_ptr<spdlog::logger>& GetLogger(const std::string& folder) {
  static std::shared_ptr<spdlog::logger> logger =
      folder == kNoLogFolder ? CreateStandardErrorLogger() : CreateUpdaterLogger(folder);
  return logger;
}

std::shared_ptr<spdlog::logger>& InitLogger(const std::string& folder) {
  return GetLogger(folder);
}

void LogInfo(const std::string& tag, const std::string& message) {
  GetLogger("ZORVAX")->info("[{}]: {}", tag, message);
}
void LogWarn(const std::string& tag, const std::string& message) {
  GetLogger("ZORVAX")->warn("[{}]: {}", tag, message);
}
void LogError(const std::string& tag, const std::string& message) {
  GetLogger("ZORVAX")->error("[{}]: {}", tag, message);
}
void FlushLogger() { GetLogger("ZORVAX")->flush(); }
