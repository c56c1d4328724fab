#include "api/VipActivePackage.h"

#include "core/JsonRead.h"

#include <QJsonValue>

namespace {

// A 64-bit integer as sent: Qt keeps an integral number as a qint64, which JsonRead's reading
// through a double would refuse beyond 2^53.
std::optional<qint64> planInt64(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  // toInteger gives its default for a fraction or a number out of range; two defaults tell.
  const qint64 read = value.toInteger(0);
  if (read != value.toInteger(1)) return std::nullopt;
  return read;
}

}  // namespace

std::optional<VipActivePackage> VipActivePackage::fromJson(const QJsonObject& json) {
  const auto id = planInt64(json.value(QStringLiteral("id")));
  const auto packageName = JsonRead::string(json, QStringLiteral("packageName"));
  const auto effectiveEnd = JsonRead::string(json, QStringLiteral("effectiveEnd"));
  if (!id || !packageName || !effectiveEnd) return std::nullopt;
  VipActivePackage package{*id, *packageName, {}, *effectiveEnd, {}};

  const QJsonValue level = json.value(QStringLiteral("level"));
  if (!level.isUndefined() && !level.isNull()) {
    package.level = planInt64(level);
    if (!package.level) return std::nullopt;
  }
  const QJsonValue image = json.value(QStringLiteral("image"));
  if (!image.isUndefined() && !image.isNull()) {
    if (!image.isString()) return std::nullopt;
    package.image = image.toString();
  }
  return package;
}
