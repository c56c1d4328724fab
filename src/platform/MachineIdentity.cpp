#include "platform/MachineIdentity.h"

#include "platform/SettingsStore.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>

namespace MachineIdentity {

QString hardwareFingerprint(const QString& machineIdPath, SettingsStore& settings) {
  QFile file(machineIdPath);
  if (file.open(QIODevice::ReadOnly)) {
    const QString machineId = QString::fromUtf8(file.readAll()).trimmed();
    if (!machineId.isEmpty()) {
      return QString::fromLatin1(
          QCryptographicHash::hash(machineId.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
  }
  return storedFingerprint(settings);
}

QString storedFingerprint(SettingsStore& settings) {
  // Two first callers racing must not each make and hand out a UUID of their own.
  static QMutex fallbackMutex;
  const QMutexLocker lock(&fallbackMutex);
  const QVariant stored = settings.value(hardwareFingerprintKey);
  if (stored.typeId() == QMetaType::QString) return stored.toString();
  const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  settings.setValue(hardwareFingerprintKey, made);
  return made;
}

DeviceDescription deviceDisplayName() {
  return deviceDisplayName(QSysInfo::machineHostName());
}

DeviceDescription deviceDisplayName(const QString& hostName) {
  return {QStringLiteral("macOS"), QSysInfo::prettyProductName(),
          hostName.isEmpty() ? QStringLiteral("MacBook") : hostName};
}

QString computerName(const QString& prettyHostname, const QString& hostName) {
  const QString pretty = prettyHostname.trimmed();
  return pretty.isEmpty() ? hostName : pretty;
}

void fetchComputerName(QObject* context, std::function<void(const QString& name)> done) {
  const QString hostName = QSysInfo::machineHostName();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    QMetaObject::invokeMethod(
        context, [done, hostName] { done(hostName); }, Qt::QueuedConnection);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
  // hostnamed starts on demand; a short wait keeps a missing one from holding the name back.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done, hostName] {
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    const QString pretty = reply.isError() ? QString() : reply.value().variant().toString();
    watcher->deleteLater();
    done(computerName(pretty, hostName));
  });
}

}  // namespace MachineIdentity
