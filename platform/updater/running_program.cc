#include "platform/updater/running_program.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QFile>
#include <QFileInfo>

namespace platform::updater {

namespace {

// What the kernel says a process runs; empty when it cannot be read (another user's,
// or a process that ended meanwhile).
std::string ProgramOf(const std::string& process_folder) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlink((process_folder + "/exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::string();
  target.resize(static_cast<size_t>(length));
  // A file replaced or removed since the start (an installation) is named so.
  static const std::string kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace

QList<qint64> ProcessesRunning(const QString& program) {
  QList<qint64> found;
  const QString canonical = QFileInfo(program).canonicalFilePath();
  if (canonical.isEmpty()) return found;
  const std::string wanted = QFile::encodeName(canonical).toStdString();
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return found;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string folder = "/proc/" + name;
    // A process's folder belongs to the user it runs as; root may read every process's
    // program, and only this user's count.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (ProgramOf(folder) == wanted) found << std::stoll(name);
  }
  ::closedir(processes);
  return found;
}

}  // namespace platform::updater
