#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// Where the service wants a diagnostics bundle stored.
struct DiagnosticUploadToken {
  QString uploadUrl;
  QString objectKey;
  qint64 expiresAt = 0;

  // From the reply's "data": none unless "upload_url" and "object_key" are strings (empty
  // ones included); "expires_at" defaults to 0.
  static std::optional<DiagnosticUploadToken> fromJson(const QJsonObject& data);

  friend bool operator==(const DiagnosticUploadToken&, const DiagnosticUploadToken&) = default;
};
