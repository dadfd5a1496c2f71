/*
 * The child makes itself a group leader before exec, so KillGroup can signal the whole group as
 * -pid.
 */
#include "platform/updater/group_leader_process.h"

#include <signal.h>
#include <unistd.h>

namespace platform::updater {

void GroupLeaderProcess::KillGroup() {
  const qint64 group = processId();
  if (group > 0) ::kill(static_cast<pid_t>(-group), SIGKILL);
  kill();
}

void GroupLeaderProcess::setupChildProcess() { ::setpgid(0, 0); }

}  // namespace platform::updater
