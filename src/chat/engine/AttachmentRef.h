#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Where a cached message's attachment lives: its bytes' file in the attachments folder and
// what the message needs to show it again. One object of a message record's "attachments".
struct AttachmentRef {
  std::optional<QString> name;  // the attachment's own file name
  QString mime;
  QString file;  // the bytes' file, inside the attachments folder
  std::optional<QString> ossUrl;
  std::optional<QString> localPath;
  std::optional<qint64> size;  // left out for empty data

  // None when "mime" or "file" is not a string; an optional key of another type reads as unset.
  static std::optional<AttachmentRef> fromJson(const QJsonObject& json);
  QJsonObject toJson() const;

  friend bool operator==(const AttachmentRef&, const AttachmentRef&) = default;
};
