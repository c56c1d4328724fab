#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// One picture of a product in one colour.
struct GoodsPicture {
  // The colour code, the picture type and this run's hash of the address, joined by "_":
  // stable within one run only.
  QString id;
  QString colorCode;
  // The colour code when the service gives no name.
  QString colorName;
  bool isMainColor = false;
  // Never empty.
  QString picUrl;
  // "1" when the service gives none.
  QString picType;

  // Each key is read from its camel-case name, else its snake-case one; none without a colour
  // code as text and a non-empty address.
  static std::optional<GoodsPicture> fromJson(const QJsonObject& object);
  bool operator==(const GoodsPicture&) const = default;
};
