#include "features/scenehall/GoodsSummary.h"

#include "core/JsonRead.h"

#include <QJsonObject>
#include <QJsonValue>

std::optional<GoodsSummary> GoodsSummary::fromJson(const QJsonObject& object) {
  const QJsonValue code =
      JsonRead::firstPresent(object, QStringLiteral("goodsCode"), QStringLiteral("goods_code"));
  const QJsonValue name =
      JsonRead::firstPresent(object, QStringLiteral("goodsName"), QStringLiteral("goods_name"));
  if (!code.isString() || !name.isString()) return std::nullopt;
  GoodsSummary summary;
  summary.goodsCode = code.toString();
  summary.id = summary.goodsCode;
  summary.goodsName = name.toString();
  summary.picUrl =
      JsonRead::firstPresent(object, QStringLiteral("picUrl"), QStringLiteral("pic_url"))
          .toString();
  return summary;
}
