#pragma once

#include <functional>
#include <memory>

#include <QObject>

// The watcher that turns the desktop session's suspend, lock and user-switch events
// into session messages (session_message.h) on the GUI thread. It stands where the
// window would register for session notifications.
namespace platform::session {

class SessionEventWatcher : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SessionEventWatcher() override = default;

  // Whether events will arrive at all (false without a session manager to ask).
  virtual bool IsWatching() const = 0;
  // Whether the session was locked when the watch began: that lock sent no message.
  virtual bool WasLockedAtStart() const { return false; }
};

// Reads the session's lock as the program holds it (the one place it is kept): a
// watcher passes on a lock only while it reads unlocked, and an unlock only while it
// reads locked, so that the user's own act that counted as the unlock is followed by
// the next lock, whatever the session manager's own flags still say.
using LockReader = std::function<bool()>;

// Under CASTORA_PLATFORM=sim a watcher that delivers nothing by itself (tests deliver
// messages directly, or through SimSessionEvents); otherwise the logind watcher, which
// watches nothing where logind is not reachable.
std::unique_ptr<SessionEventWatcher> CreateSessionEventWatcher(LockReader is_locked,
                                                               QObject* parent = nullptr);

}  // namespace platform::session
