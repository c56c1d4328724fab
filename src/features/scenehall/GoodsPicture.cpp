#include "features/scenehall/GoodsPicture.h"

#include "core/JsonRead.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

std::optional<GoodsPicture> GoodsPicture::fromJson(const QJsonObject& object) {
  const QJsonValue colorCode =
      JsonRead::firstPresent(object, QStringLiteral("colorCode"), QStringLiteral("color_code"));
  const QJsonValue picUrl =
      JsonRead::firstPresent(object, QStringLiteral("picUrl"), QStringLiteral("pic_url"));
  if (!colorCode.isString() || !picUrl.isString() || picUrl.toString().isEmpty())
    return std::nullopt;
  GoodsPicture picture;
  picture.colorCode = colorCode.toString();
  picture.picUrl = picUrl.toString();
  const QJsonValue colorName =
      JsonRead::firstPresent(object, QStringLiteral("colorName"), QStringLiteral("color_name"));
  picture.colorName = colorName.isString() ? colorName.toString() : picture.colorCode;
  picture.isMainColor =
      JsonRead::firstPresent(object, QStringLiteral("isMainColor"), QStringLiteral("is_main_color"))
          .toBool(false);
  const QJsonValue picType =
      JsonRead::firstPresent(object, QStringLiteral("picType"), QStringLiteral("pic_type"));
  if (picType.isString()) {
    picture.picType = picType.toString();
  } else if (picType.isDouble() && std::trunc(picType.toDouble()) == picType.toDouble() &&
             std::abs(picType.toDouble()) < 9.0e15) {
    picture.picType = QString::number(static_cast<qint64>(picType.toDouble()));
  } else {
    picture.picType = QStringLiteral("1");
  }
  const qint64 hash = static_cast<qint64>(qHash(picture.picUrl, QHashSeed::globalSeed()));
  picture.id = picture.colorCode + u'_' + picture.picType + u'_' + QString::number(hash);
  return picture;
}
