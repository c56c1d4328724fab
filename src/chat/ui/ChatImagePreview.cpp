#include "chat/ui/ChatImagePreview.h"

void ChatImagePreview::show(const MessageImage& image) {
  image_ = image;
  Q_EMIT imageChanged();
}

void ChatImagePreview::close() {
  if (!image_) return;
  image_.reset();
  Q_EMIT imageChanged();
}
