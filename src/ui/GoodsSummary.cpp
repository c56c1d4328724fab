#include "ui/GoodsSummary.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

// The value of the first of the two names present, whatever its type.
QJsonValue summaryValue(const QJsonObject& object, const char* camel, const char* snake) {
  const QString camelKey = QLatin1String(camel);
  return object.contains(camelKey) ? object.value(camelKey) : object.value(QLatin1String(snake));
}

}  // namespace

std::optional<GoodsSummary> GoodsSummary::fromJson(const QJsonObject& object) {
  const QJsonValue code = summaryValue(object, "goodsCode", "goods_code");
  const QJsonValue name = summaryValue(object, "goodsName", "goods_name");
  if (!code.isString() || !name.isString()) return std::nullopt;
  GoodsSummary summary;
  summary.goodsCode = code.toString();
  summary.id = summary.goodsCode;
  summary.goodsName = name.toString();
  summary.picUrl = summaryValue(object, "picUrl", "pic_url").toString();
  return summary;
}
