#include "platform/LauncherEntry.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace LauncherEntry {

bool sendCount(QDBusConnection& bus, const QString& desktopId, std::optional<qint64> count) {
  if (!bus.isConnected()) return false;
  const QString uri = QStringLiteral("application://") + desktopId + QStringLiteral(".desktop");
  // Any object path of the sender will do; one per app keeps the listeners' bookkeeping simple.
  const QString path =
      QStringLiteral("/com/canonical/unity/launcherentry/") +
      QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
  QDBusMessage signal = QDBusMessage::createSignal(path, interfaceName, QStringLiteral("Update"));
  signal << uri
         << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(count.value_or(0))},
                        {QStringLiteral("count-visible"), count.has_value()}};
  return bus.send(signal);
}

}  // namespace LauncherEntry
