#include "api/DiagnosticUploadToken.h"

#include "core/JsonRead.h"

std::optional<DiagnosticUploadToken> DiagnosticUploadToken::fromJson(const QJsonObject& data) {
  const auto uploadUrl = JsonRead::string(data, QStringLiteral("upload_url"));
  const auto objectKey = JsonRead::string(data, QStringLiteral("object_key"));
  if (!uploadUrl || !objectKey) return std::nullopt;
  return DiagnosticUploadToken{*uploadUrl, *objectKey,
                               JsonRead::integer(data, QStringLiteral("expires_at")).value_or(0)};
}
