#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// One product found by a goods search; identified by `id`, which is its code.
struct GoodsSummary {
  QString id;
  QString goodsCode;
  QString goodsName;
  // Empty when the service gives no picture.
  QString picUrl;

  // Each key is read from its camel-case name, else its snake-case one; none without a code
  // and a name as text.
  static std::optional<GoodsSummary> fromJson(const QJsonObject& object);
  bool operator==(const GoodsSummary&) const = default;
};
