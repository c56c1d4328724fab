#include "platform/MachineIdentity.h"

#include "platform/SettingsStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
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
  const QString hostName = QSysInfo::machineHostName();
  return {QStringLiteral("macOS"), QSysInfo::prettyProductName(),
          hostName.isEmpty() ? QStringLiteral("MacBook") : hostName};
}

}  // namespace MachineIdentity
