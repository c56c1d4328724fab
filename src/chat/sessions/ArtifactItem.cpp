#include "chat/sessions/ArtifactItem.h"

#include "chat/sessions/ConversationDates.h"
#include "core/JsonRead.h"

#include <array>

namespace {

struct ArtifactKind {
  const char* kind;
  const char* label;
  const char* icon;
};

constexpr std::array<ArtifactKind, 7> kArtifactKinds{{
    {"doc", "文档", "doc.text.fill"},
    {"sheet", "表格", "tablecells.fill"},
    {"base", "多维表格", "square.grid.3x3.fill"},
    {"wiki", "知识库", "doc.text.fill"},
    {"minutes", "妙记", "waveform"},
    {"image", "图片", "photo.fill"},
    {"video", "视频", "film.fill"},
}};
constexpr ArtifactKind kArtifactOtherKind{"file", "文件", "paperclip"};

// Kinds compare exactly, case included.
const ArtifactKind& artifactKind(const QString& kind) {
  for (const ArtifactKind& known : kArtifactKinds)
    if (kind == QLatin1String(known.kind)) return known;
  return kArtifactOtherKind;
}

}  // namespace

std::optional<ArtifactItem> ArtifactItem::fromJson(const QJsonObject& object) {
  const std::optional<qint64> id = JsonRead::integer(object, QStringLiteral("id"));
  const std::optional<QString> url = JsonRead::string(object, QStringLiteral("url"));
  if (!id || !url || url->isEmpty()) return std::nullopt;
  ArtifactItem item;
  item.id = *id;
  item.url = *url;
  item.kind = JsonRead::stringOr(object, QStringLiteral("kind"), QStringLiteral("file"));
  item.title = JsonRead::stringOr(object, QStringLiteral("title"));
  item.sourceTool = JsonRead::stringOr(object, QStringLiteral("source_tool"));
  if (const std::optional<QString> created = JsonRead::string(object, QStringLiteral("created_at")))
    item.createdAt = ConversationDates::parseInternetDateTime(*created, false);
  return item;
}

QString ArtifactItem::kindLabel() const {
  return QString::fromUtf8(artifactKind(kind).label);
}

QString ArtifactItem::iconName() const {
  return QString::fromLatin1(artifactKind(kind).icon);
}

QString ArtifactItem::displayTitle() const {
  return title.isEmpty() ? QStringLiteral("未命名") + kindLabel() : title;
}

std::optional<QUrl> ArtifactItem::openableURL() const {
  const QUrl address(url, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty()) return std::nullopt;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return address;
}
