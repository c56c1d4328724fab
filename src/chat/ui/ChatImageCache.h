#pragma once

#include "state/MessageImage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// The images of chat Markdown downloaded once and kept for the views that show them again,
// keyed by the address exactly as the text writes it. It keeps the 60 most recently stored
// addresses; storing an address again replaces its image and makes it the newest, so no
// address is listed twice. Any thread: every access holds the lock, and nothing else runs
// under it.
class ChatImageCache {
 public:
  static constexpr qsizetype capacity = 60;

  std::optional<MessageImage> cachedImage(const QString& url) const;
  void storeImage(const QString& url, const MessageImage& image);

  qsizetype count() const;
  QStringList order() const;

 private:
  mutable std::mutex mutex_;
  QHash<QString, MessageImage> images_;
  QStringList order_;
};
