#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// An image or file attached to a message. Only the fields the app state's hand-offs carry;
// the message model adds the rest when it lands.
struct MessageImage {
  QString id;
  QByteArray data;
  QString mimeType;
  std::optional<QString> fileName;
  std::optional<QString> localPath;
  std::optional<QString> ossUrl;
  std::optional<qint64> remoteSize;

  friend bool operator==(const MessageImage&, const MessageImage&) = default;
};
