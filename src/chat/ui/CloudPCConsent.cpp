#include "chat/ui/CloudPCConsent.h"

#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"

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

}  // namespace

CloudPCConsent::CloudPCConsent(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

std::optional<bool> CloudPCConsent::consent(const std::optional<QString>& sessionId) const {
  if (sessionId && !sessionId->isEmpty()) {
    const QVariantMap bySession = settings_.value(QLatin1String(bySessionKey)).toMap();
    return storedFlag(bySession.value(*sessionId));
  }
  return storedFlag(settings_.value(QLatin1String(pendingKey)));
}

void CloudPCConsent::setConsent(bool on, const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (sessionId && !sessionId->isEmpty()) {
    QVariantMap bySession = settings_.value(QLatin1String(bySessionKey)).toMap();
    bySession.insert(*sessionId, on);
    settings_.setValue(QLatin1String(bySessionKey), bySession);
    QStringList order = settings_.value(QLatin1String(orderKey)).toStringList();
    order.removeAll(*sessionId);
    order.append(*sessionId);
    settings_.setValue(QLatin1String(orderKey), order);
  } else {
    settings_.setValue(QLatin1String(pendingKey), on);
  }
  ++revision_;
  Q_EMIT revisionChanged();
}
