#include "features/scenehall/DesignCapabilityCache.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DesignCapabilityCache {

namespace {

void logCache(const QString& message) {
  AppLogger::shared().log(QStringLiteral("Design"), message);
}

}  // namespace

QString key(const QString& tenant) {
  return QStringLiteral("design_capabilities_v1_") + tenant;
}

void save(SettingsStore& settings, const QList<DesignCapability>& capabilities,
          const QString& tenant) {
  if (tenant.isEmpty() || capabilities.isEmpty()) return;
  QJsonArray items;
  for (const DesignCapability& capability : capabilities)
    items.append(QJsonObject{{QStringLiteral("id"), capability.id},
                             {QStringLiteral("name"), capability.name},
                             {QStringLiteral("group"), capability.groupName}});
  const QJsonObject snapshot{{QStringLiteral("tenant"), tenant}, {QStringLiteral("items"), items}};
  settings.setValue(key(tenant), QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
}

std::optional<QList<DesignCapability>> load(const SettingsStore& settings, const QString& tenant) {
  if (tenant.isEmpty()) return std::nullopt;
  const QVariant stored = settings.value(key(tenant));
  if (!stored.isValid()) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray(), &error);
  const QJsonObject snapshot = document.object();
  const std::optional<QString> owner = JsonRead::string(snapshot, QStringLiteral("tenant"));
  const QJsonValue items = snapshot.value(QStringLiteral("items"));
  if (error.error != QJsonParseError::NoError || !document.isObject() || !owner ||
      !items.isArray()) {
    logCache(QStringLiteral("能力清单缓存读取失败：") + (error.error != QJsonParseError::NoError
                                                             ? error.errorString()
                                                             : QStringLiteral("记录缺字段")));
    return std::nullopt;
  }
  if (*owner != tenant) return std::nullopt;
  QList<DesignCapability> capabilities;
  for (const QJsonValue& value : items.toArray()) {
    const QJsonObject item = value.toObject();
    const std::optional<QString> id = JsonRead::string(item, QStringLiteral("id"));
    const std::optional<QString> name = JsonRead::string(item, QStringLiteral("name"));
    const std::optional<QString> group = JsonRead::string(item, QStringLiteral("group"));
    // The record is read whole or not at all: one item short of a field spoils it.
    if (!value.isObject() || !id || !name || !group) {
      logCache(QStringLiteral("能力清单缓存读取失败：记录缺字段"));
      return std::nullopt;
    }
    if (std::optional<DesignCapability> known = DesignCapability::builtin(*id, *name, *group))
      capabilities.append(*known);
  }
  if (capabilities.isEmpty()) return std::nullopt;
  return capabilities;
}

}  // namespace DesignCapabilityCache
