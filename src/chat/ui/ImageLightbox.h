#pragma once

#include "chat/ui/ChatImageLightboxState.h"
#include "chat/ui/ChatImageNeighbours.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ChatImagePreview;
class QAbstractButton;

// The full-window viewer of one chat image over a host view: a dimmed backdrop, the image
// fitted into 90 % × 86 % of the host, zoom between 1× and 6× (pinch or Ctrl+wheel), pan
// while zoomed (drag), 1×/2× on double click, and at the top right the design-centre (for
// design results), save and close buttons. A click on the backdrop, Escape or the close button
// closes it by clearing the shared preview.
class ChatImageLightbox : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const MessageImage&)> saveImage;
    // Actions given none have their own, unbound.
    std::shared_ptr<ChatImageNeighbours> neighbours = std::make_shared<ChatImageNeighbours>();
  };

  ChatImageLightbox(const MessageImage& image, ChatImagePreview& preview, Actions actions,
                    QWidget* parent = nullptr);

  // The image's frame for an available size: the box 90 % × 86 % of it, the image scaled to
  // touch the box (small images are enlarged); the box itself when either size is empty.
  static QSizeF fittedFrame(const QSizeF& available, const QSizeF& image);

  const ChatImageLightboxState& state() const { return state_; }
  // Where the image is drawn now (its frame scaled and moved).
  QRectF imageRect() const;
  QList<QAbstractButton*> toolbarButtons() const { return buttons_; }
  void dismiss();

  // Gesture steps, as the pointer and touchpad events drive them.
  void magnify(qreal factor);
  void magnifyEnded();
  void toggleZoom();
  void dragBy(const QPointF& translation);
  void dragEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void placeButtons();

  ChatImageLightboxState state_;
  QImage decoded_;
  ChatImagePreview& preview_;
  Actions actions_;
  QList<QAbstractButton*> buttons_;
  std::optional<QPointF> pressAt_;
  bool pressOnImage_ = false;
  bool dragging_ = false;
  qreal pinchFactor_ = 1;
};

// Presents the lightbox over `host` while the shared preview holds an image: made when an
// image is set, covering the host and following its size, gone when the preview is cleared.
class ChatImageLightboxPresenter : public QObject {
  Q_OBJECT

 public:
  ChatImageLightboxPresenter(QWidget* host, ChatImagePreview& preview,
                             ChatImageLightbox::Actions actions);

  ChatImageLightbox* lightbox() const { return lightbox_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  static void fadeIn(QWidget* viewer);

  QWidget* host_;
  ChatImagePreview& preview_;
  ChatImageLightbox::Actions actions_;
  QPointer<ChatImageLightbox> lightbox_;
};
