#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QString>

namespace testing_support {

// Mounts for a test that must meet a folder from which no program can be started (a
// noexec mount), without the machine seeing them: the calling thread, and every
// process it starts from now on, gets a mount namespace of its own whose mounts are
// private. Empty when that worked; else why not (the test skips with it).
inline QString EnterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0)
    return QStringLiteral("a mount namespace of the test's own cannot be made: %1")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return QStringLiteral("the test's mounts cannot be made private: %1")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
  return QString();
}

// `folder` (kept with what it holds) can no longer start programs: it is bound onto
// itself and that mount made noexec. False when it cannot be.
inline bool MakeNoexec(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_NOEXEC, nullptr) ==
             0;
}

// Undoes MakeNoexec.
inline void EndNoexec(const QString& folder) {
  ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

}  // namespace testing_support
