#include "chat/ui/ChatImageCache.h"

std::optional<MessageImage> ChatImageCache::cachedImage(const QString& url) const {
  std::lock_guard lock(mutex_);
  const auto found = images_.constFind(url);
  if (found == images_.constEnd()) return std::nullopt;
  return *found;
}

void ChatImageCache::storeImage(const QString& url, const MessageImage& image) {
  std::lock_guard lock(mutex_);
  // Two views that missed the cache for one address both store it; the address is listed
  // once, as the newest, so dropping its older listing cannot take the image out early.
  order_.removeOne(url);
  images_.insert(url, image);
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
