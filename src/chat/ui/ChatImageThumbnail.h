#pragma once

#include "state/MessageImage.h"

#include <QImage>
#include <QWidget>

class KitMenu;
struct ChatImageEnvironment;

// A sent or received image under its message: the decoded picture within 200 px, its corners
// rounded. A click opens the lightbox; its menu views it enlarged, saves it and, for design
// results, opens the design centre.
class ChatImageThumbnail : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxEdge = 200;

  ChatImageThumbnail(const MessageImage& image, const QImage& picture,
                     const ChatImageEnvironment& env, QWidget* parent = nullptr);

  const MessageImage& image() const { return image_; }
  // The thumbnail's menu; the caller owns it.
  KitMenu* makeMenu(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void openPreview();

  MessageImage image_;
  QImage picture_;
  const ChatImageEnvironment& env_;
};
