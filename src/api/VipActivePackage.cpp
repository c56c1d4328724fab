#include "api/VipActivePackage.h"

#include "core/JsonRead.h"

#include <QJsonValue>

std::optional<VipActivePackage> VipActivePackage::fromJson(const QJsonObject& json) {
  const auto id = JsonRead::integer(json, QStringLiteral("id"));
  const auto packageName = JsonRead::string(json, QStringLiteral("packageName"));
  const auto effectiveEnd = JsonRead::string(json, QStringLiteral("effectiveEnd"));
  if (!id || !packageName || !effectiveEnd) return std::nullopt;
  VipActivePackage package{*id, *packageName, {}, *effectiveEnd, {}};

  const QJsonValue level = json.value(QStringLiteral("level"));
  if (!level.isUndefined() && !level.isNull()) {
    package.level = JsonRead::integer(level);
    if (!package.level) return std::nullopt;
  }
  const QJsonValue image = json.value(QStringLiteral("image"));
  if (!image.isUndefined() && !image.isNull()) {
    if (!image.isString()) return std::nullopt;
    package.image = image.toString();
  }
  return package;
}
