#include "chat/engine/AttachmentRef.h"

#include "core/JsonRead.h"

std::optional<AttachmentRef> AttachmentRef::fromJson(const QJsonObject& json) {
  std::optional<QString> mime = JsonRead::string(json, QStringLiteral("mime"));
  std::optional<QString> file = JsonRead::string(json, QStringLiteral("file"));
  if (!mime || !file) return std::nullopt;
  return AttachmentRef{
      .name = JsonRead::string(json, QStringLiteral("name")),
      .mime = std::move(*mime),
      .file = std::move(*file),
      .ossUrl = JsonRead::string(json, QStringLiteral("ossUrl")),
      .localPath = JsonRead::string(json, QStringLiteral("localPath")),
      .size = JsonRead::integer(json, QStringLiteral("size")),
  };
}

QJsonObject AttachmentRef::toJson() const {
  QJsonObject json{{QStringLiteral("mime"), mime}, {QStringLiteral("file"), file}};
  if (name) json.insert(QStringLiteral("name"), *name);
  if (ossUrl) json.insert(QStringLiteral("ossUrl"), *ossUrl);
  if (localPath) json.insert(QStringLiteral("localPath"), *localPath);
  if (size) json.insert(QStringLiteral("size"), *size);
  return json;
}
