#pragma once

#include "chat/engine/ImageShrink.h"
#include "state/AssetRefID.h"
#include "state/MessageImage.h"

#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

// An image or file of a chat message: the app state's MessageImage plus what the chat adds,
// the decoded preview, the asset-library reference and the table row an agent image belongs
// to. Compared by the image's id alone: every made attachment is a new one, copies are equal.
struct MessageAttachment {
  MessageImage image;
  std::optional<QImage> preview;
  std::optional<AssetRefID> assetRef;
  std::optional<QStringList> rowAnchor;

  struct Source {
    QByteArray data = {};
    QString mimeType = {};
    std::optional<QString> fileName = {};
    std::optional<QString> localPath = {};
    std::optional<QString> ossUrl = {};
    std::optional<qint64> remoteSize = {};
    std::optional<AssetRefID> assetRef = {};
    std::optional<QStringList> rowAnchor = {};
  };

  // A new attachment with a fresh id: the data shrunk when it is an oversized image, and a
  // preview decoded at the thumbnail's size for image types. Runs on the caller's thread; an
  // image takes a decode or several re-encodings, so the main thread uses makeInBackground.
  static MessageAttachment make(const Source& source, const ImageShrink::Limits& limits = {});

  // make() on a worker thread for an image, else right here; `done` runs on
  // the main thread in a later turn of its event loop, and not at all once `context` is gone.
  static void makeInBackground(const Source& source, QObject* context,
                               std::function<void(MessageAttachment)> done,
                               const ImageShrink::Limits& limits = {});

  friend bool operator==(const MessageAttachment& a, const MessageAttachment& b) {
    return a.image.id == b.image.id;
  }
};
