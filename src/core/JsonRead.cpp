#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace JsonRead {

namespace {

// Doubles hold integers exactly up to 2^53; beyond that "no fraction" means nothing.
constexpr double kLargestExactInteger = 9007199254740992.0;

}  // namespace

std::optional<QString> string(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<qint64> integer(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (!std::isfinite(number) || std::trunc(number) != number ||
      std::fabs(number) > kLargestExactInteger)
    return std::nullopt;
  return static_cast<qint64>(number);
}

std::optional<qint64> integer(const QJsonObject& object, const QString& key) {
  return integer(object.value(key));
}

std::optional<double> number(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

std::optional<bool> boolean(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

std::optional<QJsonObject> object(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isObject()) return std::nullopt;
  return value.toObject();
}

std::optional<QJsonArray> array(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray()) return std::nullopt;
  return value.toArray();
}

QJsonValue firstPresent(const QJsonObject& object, const QString& first, const QString& second) {
  return object.contains(first) ? object.value(first) : object.value(second);
}

std::optional<QStringList> stringList(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  QStringList list;
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isString()) return std::nullopt;
    list.append(entry.toString());
  }
  return list;
}

std::optional<QStringList> stringList(const QJsonObject& object, const QString& key) {
  return stringList(object.value(key));
}

std::optional<QList<QJsonObject>> objectList(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  QList<QJsonObject> list;
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isObject()) return std::nullopt;
    list.append(entry.toObject());
  }
  return list;
}

QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback) {
  return string(object, key).value_or(fallback);
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

std::variant<QJsonObject, QString> parseObjectOrWhy(const QByteArray& bytes,
                                                    const QString& notObject) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) return error.errorString();
  if (!document.isObject()) return notObject;
  return document.object();
}

double lenientNumber(const QJsonValue& value) {
  if (value.isDouble()) return value.toDouble();
  if (value.isString()) {
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? parsed : 0;
  }
  return 0;
}

QString logText(const QJsonValue& value, int precision) {
  if (value.isString()) return value.toString();
  if (value.isObject())
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray())
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', precision);
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QStringLiteral("null");
}

}  // namespace JsonRead
