#pragma once

#include "state/MessageImage.h"

#include <QObject>

#include <optional>

// The image shown enlarged, one for the app: every chat view that presents the lightbox
// observes it, so an image opened in one window shows in each and closing it in one closes it
// everywhere. Main thread.
class ChatImagePreview : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::optional<MessageImage>& image() const { return image_; }
  void show(const MessageImage& image);
  void close();

 Q_SIGNALS:
  void imageChanged();

 private:
  std::optional<MessageImage> image_;
};
