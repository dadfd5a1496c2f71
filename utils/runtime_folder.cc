#include "utils/runtime_folder.h"

#include <sys/stat.h>  // mkdir
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "utils/safe_path.h"

namespace utils {

namespace {

// An absolute path with no empty or "." parts, no trailing "/", and a ".." only where
// it climbs above the root (kept there, as Qt's QDir::cleanPath keeps it).
std::string CleanAbsolutePath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return "/";
  std::string cleaned;
  for (const std::string& part : parts) cleaned += "/" + part;
  return cleaned;
}

// `fixed`, or the folder the test variable names in its place.
std::string SystemFolder(const char* variable_name, const char* fixed) {
  const char* variable = std::getenv(variable_name);
  return variable != nullptr && variable[0] != '\0' ? variable : fixed;
}

}  // namespace

std::string SafeRuntimeFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return std::string();
  const std::string cleaned = CleanAbsolutePath(folder);
  return IsSafePath(cleaned, PathUser::Current(), PathEnd::kPrivateFolder) ? cleaned : std::string();
}

std::string SystemRuntimeFolder() {
  return SafeRuntimeFolder(SystemFolder(kRunFolderVariable, "/run") + "/user/" + std::to_string(::geteuid()));
}

std::string UserTempFolder() {
  const std::string folder =
      SystemFolder(kTmpFolderVariable, "/tmp") + "/castora-" + std::to_string(::geteuid());
  // Made by whoever needs it first, looked for or listened in: both ends then compute
  // the same place. A folder that was already there is ours only if the check says so.
  ::mkdir(folder.c_str(), 0700);
  return SafeRuntimeFolder(folder);
}

std::string EnvironmentRuntimeFolder() {
  const char* variable = std::getenv("XDG_RUNTIME_DIR");
  return variable != nullptr ? SafeRuntimeFolder(variable) : std::string();
}

std::string RuntimeFolder() {
  std::string folder = SystemRuntimeFolder();
  return folder.empty() ? EnvironmentRuntimeFolder() : folder;
}

}  // namespace utils
