#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The credentials and identity that every way of signing in ends with.
struct OAuthData {
  QString deviceId;
  QString deviceToken;
  QString userUnionId;
  QString userName;
  std::optional<QString> avatarURL;
  std::optional<QString> tenantName;

  // The four strings always; the two optional keys only when they hold a value.
  QJsonObject toJson() const;
  // Fails when a required key is missing, null or not a string, or when an optional key
  // holds anything but a string or null.
  static std::optional<OAuthData> fromJson(const QJsonObject& json);

  bool operator==(const OAuthData&) const = default;
};
