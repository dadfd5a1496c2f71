/*
 * Picks the watcher by the selected backend: the simulated backend gets SimSessionEvents, which is
 * not given the lock reader; any other backend gets the logind watcher with it.
 */
#include "platform/session/session_events.h"

#include <utility>

#include "platform/backend.h"
#include "platform/session/logind_session_watcher.h"
#include "platform/session/sim_session_events.h"

namespace platform::session {

std::unique_ptr<SessionEventWatcher> CreateSessionEventWatcher(LockReader is_locked,
                                                               QObject* parent) {
  if (SelectedBackend() == Backend::kSimulated) return std::make_unique<SimSessionEvents>(parent);
  return std::make_unique<LogindSessionWatcher>(std::move(is_locked), parent);
}

}  // namespace platform::session
