#include "ui/GoodsPicture.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

QJsonValue pictureValue(const QJsonObject& object, const char* camel, const char* snake) {
  const QString camelKey = QLatin1String(camel);
  return object.contains(camelKey) ? object.value(camelKey) : object.value(QLatin1String(snake));
}

}  // namespace

std::optional<GoodsPicture> GoodsPicture::fromJson(const QJsonObject& object) {
  const QJsonValue colorCode = pictureValue(object, "colorCode", "color_code");
  const QJsonValue picUrl = pictureValue(object, "picUrl", "pic_url");
  if (!colorCode.isString() || !picUrl.isString() || picUrl.toString().isEmpty())
    return std::nullopt;
  GoodsPicture picture;
  picture.colorCode = colorCode.toString();
  picture.picUrl = picUrl.toString();
  const QJsonValue colorName = pictureValue(object, "colorName", "color_name");
  picture.colorName = colorName.isString() ? colorName.toString() : picture.colorCode;
  picture.isMainColor = pictureValue(object, "isMainColor", "is_main_color").toBool(false);
  const QJsonValue picType = pictureValue(object, "picType", "pic_type");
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
