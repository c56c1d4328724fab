#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One output of a chat session that the service recorded: a document, a sheet, a table, a
// knowledge-base page, minutes, an image, a video or another file, reachable by its address.
struct ArtifactItem {
  qint64 id = 0;
  // "doc", "sheet", "base", "wiki", "minutes", "image", "video"; anything else is a file.
  QString kind = QStringLiteral("file");
  QString title;
  // Never empty.
  QString url;
  // The agent tool that produced it; kept, not shown.
  QString sourceTool;
  std::optional<QDateTime> createdAt;

  bool operator==(const ArtifactItem&) const = default;

  // One element of the outputs reply; none without an integer `id` or a non-empty `url`.
  // `created_at` is read only as an internet date-time to whole seconds.
  static std::optional<ArtifactItem> fromJson(const QJsonObject& object);

  // "文档", "表格", ...; "文件" for any kind not known.
  QString kindLabel() const;
  // The system symbol of the kind ("doc.text.fill", ...; "paperclip" for any other).
  QString iconName() const;
  // The title, or "未命名" and the kind label when it has none.
  QString displayTitle() const;
  // The address to hand to the desktop: only a valid http(s) address with a host, so an
  // output never opens a local file or another application's scheme.
  std::optional<QUrl> openableURL() const;
};

using ArtifactItems = QList<ArtifactItem>;
