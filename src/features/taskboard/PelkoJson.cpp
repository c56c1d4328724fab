#include "features/taskboard/PelkoJson.h"

#include <cmath>

namespace PelkoJson {

std::optional<qint64> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  constexpr double kLargest = 9007199254740992.0;  // 2^53: every whole double up to it is exact
  if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) > kLargest)
    return std::nullopt;
  return value.toInteger();
}

bool readValue(const QJsonValue& value, QString& out) {
  if (!value.isString()) return false;
  out = value.toString();
  return true;
}

bool readValue(const QJsonValue& value, qint64& out) {
  const std::optional<qint64> number = wholeNumber(value);
  if (!number) return false;
  out = *number;
  return true;
}

bool readValue(const QJsonValue& value, bool& out) {
  if (!value.isBool()) return false;
  out = value.toBool();
  return true;
}

QJsonValue writeValue(const QString& value) {
  return value;
}
QJsonValue writeValue(qint64 value) {
  return value;
}
QJsonValue writeValue(bool value) {
  return value;
}

QString Reader::pathOf(const char* key) const {
  const QString name = QLatin1String(key);
  return path_.isEmpty() ? name : path_ + QLatin1Char('.') + name;
}

void Reader::fail(const char* key, const QString& reason) {
  if (!failure_) failure_ = Failure{pathOf(key), reason};
}

}  // namespace PelkoJson
