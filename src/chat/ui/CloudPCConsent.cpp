#include "chat/ui/CloudPCConsent.h"

#include "core/AppLogger.h"
#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"

#include <QMutexLocker>
#include <QStringList>
#include <QVariantMap>

namespace {

// The ini file gives back "true" and "false" as text after a restart.
std::optional<bool> storedFlag(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::QString) {
    if (value.toString() == QLatin1String("true")) return true;
    if (value.toString() == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

bool hasId(const std::optional<QString>& sessionId) {
  return sessionId && !sessionId->isEmpty();
}

}  // namespace

CloudPCConsent::CloudPCConsent(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

std::optional<bool> CloudPCConsent::consent(const std::optional<QString>& sessionId) const {
  if (hasId(sessionId)) {
    const QVariantMap bySession = settings_.value(QLatin1String(bySessionKey)).toMap();
    return storedFlag(bySession.value(*sessionId));
  }
  return storedFlag(settings_.value(QLatin1String(pendingKey)));
}

void CloudPCConsent::setConsent(bool on, const std::optional<QString>& sessionId) {
  {
    QMutexLocker lock(&writing_);
    store(on, sessionId);
  }
  bumpRevision();
}

void CloudPCConsent::clearPending(const QString& sessionId) {
  if (sessionId.isEmpty()) return;
  {
    QMutexLocker lock(&writing_);
    const std::optional<bool> pending = storedFlag(settings_.value(QLatin1String(pendingKey)));
    if (!pending) return;
    settings_.remove(QLatin1String(pendingKey));
    store(*pending, sessionId);
  }
  bumpRevision();
}

void CloudPCConsent::store(bool on, const std::optional<QString>& sessionId) {
  if (hasId(sessionId)) {
    QVariantMap bySession = settings_.value(QLatin1String(bySessionKey)).toMap();
    bySession.insert(*sessionId, on);
    QStringList order = settings_.value(QLatin1String(orderKey)).toStringList();
    order.removeAll(*sessionId);
    order.append(*sessionId);
    // The oldest sessions give up their consent so the map stays bounded.
    const qsizetype excess = order.size() - sessionLimit;
    for (qsizetype i = 0; i < excess; ++i) bySession.remove(order[i]);
    if (excess > 0) order.remove(0, excess);
    settings_.setValue(QLatin1String(bySessionKey), bySession);
    settings_.setValue(QLatin1String(orderKey), order);
  } else {
    settings_.setValue(QLatin1String(pendingKey), on);
  }
  AppLogger::shared().log(QStringLiteral("CloudPC"),
                          QStringLiteral("允许云电脑 sid=") +
                              (hasId(sessionId) ? sessionId->left(8) : QStringLiteral("new")) +
                              QStringLiteral(" on=") +
                              (on ? QStringLiteral("true") : QStringLiteral("false")));
}

void CloudPCConsent::bumpRevision() {
  if (!MainThreadCheck::isMainThread()) {
    QMetaObject::invokeMethod(
        this, [this] { bumpRevision(); }, Qt::QueuedConnection);
    return;
  }
  ++revision_;
  Q_EMIT revisionChanged();
}
