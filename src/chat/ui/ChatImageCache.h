#pragma once

#include "state/MessageImage.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// The images of chat Markdown downloaded once and kept for the views that show them again,
// keyed by the address exactly as the text writes it. It keeps the 60 most recently stored
// addresses; storing an address again replaces its image and makes it the newest, so no
// address is listed twice. With an image it keeps the picture decoded for one edge, so a view
// shown again draws without decoding. Any thread: every access holds the lock, and nothing else
// runs under it.
class ChatImageCache {
 public:
  static constexpr qsizetype capacity = 60;

  std::optional<MessageImage> cachedImage(const QString& url) const;
  // The picture decoded within `edge`, when the one kept is of that edge.
  std::optional<QImage> cachedPicture(const QString& url, int edge) const;
  void storeImage(const QString& url, const MessageImage& image, const QImage& picture = {},
                  int edge = 0);

  qsizetype count() const;
  QStringList order() const;

 private:
  mutable std::mutex mutex_;
  struct Entry {
    MessageImage image;
    QImage picture;
    int edge = 0;
  };
  QHash<QString, Entry> images_;
  QStringList order_;
};
