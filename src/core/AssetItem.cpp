#include "core/AssetItem.h"

#include "core/JsonRead.h"
#include "core/LeadingCharacters.h"

#include <QJsonObject>

namespace {

std::optional<QString> nonEmptyString(const QJsonObject& object, const QString& key) {
  std::optional<QString> value = JsonRead::string(object, key);
  if (value && value->isEmpty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AssetItem> AssetItem::fromJSON(const QJsonObject& object) {
  const std::optional<qint64> id = JsonRead::integer(object, QStringLiteral("id"));
  const std::optional<QString> kind = JsonRead::string(object, QStringLiteral("kind"));
  const std::optional<QString> refId = JsonRead::string(object, QStringLiteral("refId"));
  if (!id || !kind || !refId) return std::nullopt;
  AssetItem item;
  item.id = *id;
  item.kind = *kind;
  item.refId = *refId;
  item.title = JsonRead::stringOr(object, QStringLiteral("title"));
  item.thumbUrl = JsonRead::string(object, QStringLiteral("thumbUrl"));
  item.outputUrl = JsonRead::string(object, QStringLiteral("outputUrl"));
  item.source = JsonRead::stringOr(object, QStringLiteral("source"));
  item.containerId = JsonRead::string(object, QStringLiteral("containerId"));
  item.folderId = JsonRead::string(object, QStringLiteral("folderId"));
  item.category = JsonRead::stringOr(object, QStringLiteral("category"), *kind);
  item.createdAt = JsonRead::stringOr(object, QStringLiteral("createdAt"));
  item.attachable = JsonRead::boolean(object, QStringLiteral("attachable")).value_or(false);
  item.deletable = JsonRead::boolean(object, QStringLiteral("deletable")).value_or(false);
  item.liveLinks =
      static_cast<int>(JsonRead::integer(object, QStringLiteral("liveLinks")).value_or(0));
  item.sourcePageUrl = nonEmptyString(object, QStringLiteral("sourcePageUrl"));
  item.renamable = JsonRead::boolean(object, QStringLiteral("renamable")).value_or(false);
  return item;
}

QString AssetItem::displayTitle() const {
  const QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  return assetKindLabel(kind) + QStringLiteral("·") + leadingCharacters(refId, 8);
}

QString assetKindLabel(const QString& kind) {
  static const std::pair<const char*, const char*> labels[] = {
      {"image", "图片"}, {"video", "视频"},   {"music", "音乐"},  {"audio", "配音"},
      {"doc", "云文档"}, {"ppt", "PPT"},      {"canvas", "画布"}, {"report", "报告页"},
      {"clip", "闪念"},  {"file", "我上传的"}};
  for (const auto& [raw, label] : labels)
    if (kind == QLatin1String(raw)) return QString::fromUtf8(label);
  return kind;
}

bool isImageLikeAsset(const QString& kind, const std::optional<QString>& thumbUrl) {
  if (kind == QLatin1String("image")) return true;
  return kind == QLatin1String("file") && thumbUrl && !thumbUrl->isEmpty();
}
