#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// The user's active plan package. Unlike the rest of the service's replies, its keys are in
// camel case.
struct VipActivePackage {
  qint64 id = 0;
  QString packageName;
  std::optional<qint64> level;
  QString effectiveEnd;
  std::optional<QString> image;

  // None unless "id" is an integer and "packageName" and "effectiveEnd" are strings; "level"
  // and "image" may be missing or null, but not of another type.
  static std::optional<VipActivePackage> fromJson(const QJsonObject& json);

  friend bool operator==(const VipActivePackage&, const VipActivePackage&) = default;
};
