#pragma once

#include "state/AssetRefID.h"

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
  // An item of the asset library, sent by reference with the turn, never uploaded.
  std::optional<AssetRefID> assetRef;

  friend bool operator==(const MessageImage&, const MessageImage&) = default;
};
