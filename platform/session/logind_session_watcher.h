#pragma once

#include <QString>

#include "platform/session/session_events.h"

namespace platform::session {

// Watches systemd-logind on the system bus: the manager's PrepareForSleep(true) is a
// suspend, this session's Active property turning false (another session took the
// seat) a console disconnect, a Lock signal or LockedHint turning true a lock, and an
// Unlock signal or LockedHint turning false an unlock. Each is delivered as the
// matching session message; a lock only while the program's lock reads unlocked and
// an unlock only while it reads locked (logind's request and the screen locker's hint
// usually both arrive). It keeps no lock flag of its own: a locker that never reports
// the unlock leaves logind's flags set, and the next lock must still be told. Without
// a system bus or without logind it watches nothing.
class LogindSessionWatcher : public SessionEventWatcher {
  Q_OBJECT

 public:
  // `is_locked`: the program's lock; empty: every lock and unlock is passed on.
  explicit LogindSessionWatcher(LockReader is_locked, QObject* parent = nullptr);
  ~LogindSessionWatcher() override;

  bool IsWatching() const override { return watching_; }
  // LockedHint as read when the watcher was made.
  bool WasLockedAtStart() const override { return locked_at_start_; }

 private slots:
  void OnPrepareForSleep(bool start);
  void OnLock();
  void OnUnlock();
  void OnPropertiesChanged(const QString& interface_name, const QVariantMap& changed,
                           const QStringList& invalidated);

 private:
  void Report(bool locked);

  const LockReader is_locked_;
  bool watching_ = false;
  bool active_ = true;
  bool locked_at_start_ = false;
};

}  // namespace platform::session
