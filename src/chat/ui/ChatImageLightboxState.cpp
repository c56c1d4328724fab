#include "chat/ui/ChatImageLightboxState.h"

ChatImageLightboxState ChatImageLightboxState::make(const MessageImage& image) {
  ChatImageLightboxState state;
  state.image = image;
  return state;
}

void ChatImageLightboxState::toggleZoom() {
  if (scale > 1) {
    resetTransform();
    return;
  }
  scale = 2;
  lastScale = 2;
}

void ChatImageLightboxState::resetTransform() {
  scale = 1;
  lastScale = 1;
  offset = {};
  lastOffset = {};
}

bool ChatImageLightboxState::onMagnifyEnded() {
  lastScale = scale;
  if (scale > 1) return false;
  resetTransform();
  return true;
}

void ChatImageLightboxState::magnify(qreal factor) {
  scale = qBound(minScale, lastScale * factor, maxScale);
}
