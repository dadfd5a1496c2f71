/*
 * Subscribes, once at construction, to systemd-logind's signals on the system bus and turns them
 * into session messages through DeliverSessionMessage. The constructor runs in a fixed order. It
 * checks the bus and the service, then connects the manager's PrepareForSleep. It then asks the
 * manager for the session holding this process's pid, connects that session's Lock, Unlock and
 * PropertiesChanged, and reads LockedHint once. Lock and unlock events from both sources go
 * through Report, which consults the LockReader; Active changes use active_, the only state kept
 * between signals.
 */
#include "platform/session/logind_session_watcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include <utility>

#include "platform/session/session_message.h"

namespace platform::session {

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kManagerPath = "/org/freedesktop/login1";
const char* const kManagerInterface = "org.freedesktop.login1.Manager";
const char* const kSessionInterface = "org.freedesktop.login1.Session";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

}  // namespace

LogindSessionWatcher::LogindSessionWatcher(LockReader is_locked, QObject* parent)
    : SessionEventWatcher(parent), is_locked_(std::move(is_locked)) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected() || !bus.interface()) return;
  // Without logind on the bus nothing is connected, and IsWatching reports false.
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) return;

  bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kManagerPath), QString::fromLatin1(kManagerInterface),
              QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
  // Set as soon as the suspend signal is hooked, before the session lookup, so a process that
  // belongs to no session still counts as watching.
  watching_ = true;

  // This process's own session; a process outside any session (a service) only
  // learns of suspends.
  QDBusInterface manager(QString::fromLatin1(kService), QString::fromLatin1(kManagerPath),
                         QString::fromLatin1(kManagerInterface), bus);
  const QDBusReply<QDBusObjectPath> session =
      manager.call(QStringLiteral("GetSessionByPID"), static_cast<uint>(QCoreApplication::applicationPid()));
  // No session for this pid: only suspends will be delivered.
  if (!session.isValid()) return;
  const QString path = session.value().path();
  bus.connect(QString::fromLatin1(kService), path, QString::fromLatin1(kSessionInterface), QStringLiteral("Lock"), this,
              SLOT(OnLock()));
  bus.connect(QString::fromLatin1(kService), path, QString::fromLatin1(kSessionInterface), QStringLiteral("Unlock"),
              this, SLOT(OnUnlock()));
  bus.connect(QString::fromLatin1(kService), path, QString::fromLatin1(kPropertiesInterface),
              QStringLiteral("PropertiesChanged"), this,
              SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
  // A session locked before the program started (older logind has no LockedHint: the
  // reply is invalid, and the session reads as unlocked).
  QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                    QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
  get << QString::fromLatin1(kSessionInterface) << QStringLiteral("LockedHint");
  const QDBusReply<QDBusVariant> hint = bus.call(get);
  if (hint.isValid()) locked_at_start_ = hint.value().variant().toBool();
}

LogindSessionWatcher::~LogindSessionWatcher() = default;

// Only start == true delivers kPbtApmSuspend; nothing is sent on resume.
void LogindSessionWatcher::OnPrepareForSleep(bool start) {
  // Sent twice: true before the sleep, false after the wake-up.
  if (start) DeliverSessionMessage(kWmPowerBroadcast, kPbtApmSuspend);
}

void LogindSessionWatcher::OnLock() { Report(true); }

void LogindSessionWatcher::OnUnlock() { Report(false); }

// Drops a report that matches the lock as the reader returns it. Once a Lock signal has been
// delivered and the program has recorded it, a following LockedHint of true reads as already
// locked and sends nothing. With an empty reader every call delivers.
void LogindSessionWatcher::Report(bool locked) {
  if (is_locked_ && is_locked_() == locked) return;
  DeliverSessionMessage(kWmWtsSessionChange, locked ? kWtsSessionLock : kWtsSessionUnlock);
}

void LogindSessionWatcher::OnPropertiesChanged(const QString& interface_name, const QVariantMap& changed,
                                               const QStringList&) {
  // The signal names the interface whose properties changed; the same session path also carries
  // other interfaces.
  if (interface_name != QLatin1String(kSessionInterface)) return;
  const auto hint = changed.find(QStringLiteral("LockedHint"));
  if (hint != changed.end()) Report(hint->toBool());
  const auto it = changed.find(QStringLiteral("Active"));
  if (it == changed.end()) return;
  const bool active = it->toBool();
  // active_ starts true, so the first false seen delivers kWtsConsoleDisconnect. A repeated false
  // sends nothing more until a true has been recorded, and a true itself sends nothing.
  if (active_ && !active) DeliverSessionMessage(kWmWtsSessionChange, kWtsConsoleDisconnect);
  active_ = active;
}

}  // namespace platform::session
