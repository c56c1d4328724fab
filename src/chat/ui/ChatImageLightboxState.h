#pragma once

#include "state/MessageImage.h"

#include <QPointF>

// The view state of the full-window image viewer, without the window: the image, its zoom
// between 1 and 6 and its offset while zoomed, and whether the viewer has come on screen
// (it fades in once). The viewer animates these changes; the rules live here.
struct ChatImageLightboxState {
  static constexpr qreal minScale = 1;
  static constexpr qreal maxScale = 6;

  MessageImage image;
  qreal scale = 1;
  qreal lastScale = 1;
  QPointF offset;
  QPointF lastOffset;
  bool appeared = false;

  // A fresh viewer of `image`: at rest and not yet on screen.
  static ChatImageLightboxState make(const MessageImage& image);

  // Double click: back to rest when zoomed in, else twice the size.
  void toggleZoom();
  void resetTransform();
  // The end of a pinch keeps the reached scale; at 1 or below the image returns to rest.
  // Returns whether it did.
  bool onMagnifyEnded();
  // A pinch in progress: the scale from the last kept one, within the limits.
  void magnify(qreal factor);
};
