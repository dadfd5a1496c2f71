#pragma once

#include <sys/types.h>

#include <optional>

#include <QString>
#include <QStringList>

#include "utils/runtime_folder.h"

class QLocalServer;
class QLocalSocket;

namespace utils {

// Local sockets that belong to one user. The names live in a folder of the user's own
// (mode 0700), where no other user can create them first: the runtime folder, else the
// user's folder in the machine's temporary folder (UserTempFolder). Only where neither
// can be had do they live in the environment's temporary folder, where anyone may take
// a name before us; so a name alone proves nothing, and each end asks the kernel which
// user runs the process at the other end before it believes or obeys it.

// "<base>-<effective user id>": the name of a local server of this user's own.
QString PerUserName(const QString& base);

// The user's runtime folder, decided the same way whatever environment a program of
// the user starts from (a desktop session, `sudo -u`, `su`, cron, a scheduled task):
// the system's "/run/user/<uid>" when it is safe, else $XDG_RUNTIME_DIR (cleaned) when
// it is safe, else empty (the names then go in the temporary folder). Safe: a folder
// of this user's own with mode 0700 that only root and the user can change
// (utils/safe_path.h).
// "/run/user/<uid>" comes first because an environment without the variable finds it
// as well, even where the variable points elsewhere.
QString UserRuntimeFolder();

// Where a local server of this user listens, and where its peers connect:
// "<folder>/<base>-<uid>" in the user's runtime folder, else in UserTempFolder(), or
// the bare PerUserName (which Qt places in the environment's temporary folder) when
// there is neither or the path would not fit a socket address. Both programs of a user
// compute the same address from the same environment, and the same one from any
// environment where "/run/user/<uid>" or, without a runtime folder, UserTempFolder()
// serves: $TMPDIR plays no part in it.
QString PerUserAddress(const QString& base);

// Every address where a server of this user named `base` may listen, PerUserAddress
// first: a server started from another environment may have found another folder
// (this environment's $XDG_RUNTIME_DIR where "/run/user/<uid>" is not usable,
// UserTempFolder(), or this environment's temporary folder). Without duplicates.
QStringList PerUserAddresses(const QString& base);

// Where a server that others must find from any environment listens as well: its name
// in UserTempFolder() (else the bare PerUserName) when PerUserAddress is in
// $XDG_RUNTIME_DIR, which an environment without the variable cannot know; empty when
// PerUserAddress is found from everywhere.
QString PerUserSecondAddress(const QString& base);

// $CASTORA_RUN_FOLDER and $CASTORA_TMP_FOLDER (for tests and the demo) stand for "/run"
// and "/tmp" in the rule above; the rule itself is utils/runtime_folder.h's.

// The effective user id of the process at the other end of a connected local socket
// (as it was when that process connected or listened); nothing when it cannot be told.
std::optional<uid_t> PeerUid(const QLocalSocket& socket);

// The process id at the other end, as above.
std::optional<pid_t> PeerPid(const QLocalSocket& socket);

// The other end runs as this user. False when that cannot be told.
bool PeerIsSameUser(const QLocalSocket& socket);

// "user <uid>", or "an unknown user": for log lines about a refused peer.
QString PeerText(const QLocalSocket& socket);

// Why `server` could not listen on `address`, for a person to act on: Qt's text with
// the system's reason in place of its "Unknown error <errno>", followed by who holds
// the name when a file of another user, or no socket, is in its place.
QString ListenFailureText(const QLocalServer& server, const QString& address);

}  // namespace utils
