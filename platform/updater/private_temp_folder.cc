#include "platform/updater/private_temp_folder.h"

#include <sys/stat.h>

#include <string>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "utils/local_peer.h"
#include "utils/safe_path.h"

namespace platform::updater {

namespace {

// True when `path` serves as the private folder (see the header); else `why`.
bool MakePrivateFolder(const std::string& path, std::string* why) {
  const utils::PathUser user = utils::PathUser::Current();
  if (!utils::MakeFoldersSafely(path, user, 0700, why)) return false;
  if (!utils::IsSafePath(path, user, utils::PathEnd::kUsersFolder, why)) return false;
  // A folder of ours left open is closed again before the copy goes in; the check
  // just passed holds the way to it, so the name reaches the same folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) != 0700) ::chmod(path.c_str(), 0700);
  return utils::IsSafePath(path, user, utils::PathEnd::kPrivateFolder, why) && utils::ProgramsCanRunFrom(path, why);
}

}  // namespace

QString PrivateTempFolder(QString* why) {
  QStringList candidates;
  const QString runtime_dir = utils::UserRuntimeFolder();
  if (!runtime_dir.isEmpty()) candidates << runtime_dir + QStringLiteral("/Renovix");
  if (!qEnvironmentVariableIsEmpty("HOME") || !qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) candidates << QDir::cleanPath(data + QStringLiteral("/CastoraUpdate/temp"));
  }
  QStringList reasons;
  for (const QString& candidate : candidates) {
    std::string reason;
    if (MakePrivateFolder(QFile::encodeName(candidate).toStdString(), &reason)) return candidate;
    reasons << QString::fromLocal8Bit(reason.c_str());
  }
  if (why) {
    *why = reasons.isEmpty() ? QStringLiteral("no runtime folder of the user's own, and no HOME or XDG_DATA_HOME")
                             : reasons.join(QStringLiteral("; "));
  }
  return QString();
}

}  // namespace platform::updater
