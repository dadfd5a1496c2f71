#pragma once

#include <QString>

// The updater's temporary location: the copy of the updater that installs, and the
// generated task document of a user's registration, live here. It must be private to
// the user (a shared folder with a guessable name would let another account plant the
// program that the task starts), so it is never a fixed name in the shared /tmp. The
// first of these that serves:
//   <runtime folder>/Renovix        when the user has a runtime folder of their own
//                                  (utils::UserRuntimeFolder(), as the sockets');
//   <generic data location>/CastoraUpdate/temp   (not without HOME and XDG_DATA_HOME,
//                                  where the location would be "/.local/share").
// One serves when it is made (mode 0700) or found as a folder of the user's own, set to
// 0700, passes the project's safety check as a private folder (utils/safe_path.h, the
// check the task tool applies to the program it starts), and lies on a mount from which
// programs can run: a copy that could not be started would only be found once the
// client had ended. Nothing is made below a folder that another user could change.
// Both the copy (at Update) and the task tool (when it starts the task) take the
// folder from here, in the same environment, so the two always agree.
namespace platform::updater {

// The folder's path without a trailing "/"; empty when none serves, with why in `why`.
QString PrivateTempFolder(QString* why = nullptr);

}  // namespace platform::updater
