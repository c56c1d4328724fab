#include "chat/ui/ChatImageCache.h"

std::optional<MessageImage> ChatImageCache::cachedImage(const QString& url) const {
  std::lock_guard lock(mutex_);
  const auto found = images_.constFind(url);
  if (found == images_.constEnd()) return std::nullopt;
  return found->image;
}

std::optional<QImage> ChatImageCache::cachedPicture(const QString& url, int edge) const {
  std::lock_guard lock(mutex_);
  const auto found = images_.constFind(url);
  if (found == images_.constEnd() || found->picture.isNull() || found->edge != edge)
    return std::nullopt;
  return found->picture;
}

void ChatImageCache::storeImage(const QString& url, const MessageImage& image,
                                const QImage& picture, int edge) {
  std::lock_guard lock(mutex_);
  // Two views that missed the cache for one address both store it; the address is listed
  // once, as the newest, so dropping its older listing cannot take the image out early.
  order_.removeOne(url);
  images_.insert(url, Entry{image, picture, edge});
  order_.append(url);
  while (order_.size() > capacity) images_.remove(order_.takeFirst());
}

qsizetype ChatImageCache::count() const {
  std::lock_guard lock(mutex_);
  return images_.size();
}

QStringList ChatImageCache::order() const {
  std::lock_guard lock(mutex_);
  return order_;
}
