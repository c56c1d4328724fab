#pragma once

#include <QPointer>
#include <QWidget>

// The kit's popover: a rounded panel with a shadow, holding one content widget, opened next to
// an anchor widget. It is a child of the anchor's window, so it always opens inside that
// window: below the anchor, or above it when the room below runs out (`KitPlacement`). Escape
// or a click outside the panel closes it, and focus moves into it while it is open.
class KitPopover : public QWidget {
  Q_OBJECT

 public:
  explicit KitPopover(QWidget* anchor);

  // The popover takes over `content`; its size hint sizes the panel.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // Places the panel next to the anchor, shows it and focuses the content.
  void open();
  bool isOpen() const { return isVisible(); }
  // Whether the last `open` placed the panel above the anchor.
  bool opensUpward() const { return isAbove_; }
  // The panel (without its shadow) in its window's coordinates.
  QRect panelGeometry() const;

  static constexpr int shadowMargin = 16;
  static constexpr qreal radius = 10;

 Q_SIGNALS:
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPointer<QWidget> anchor_;
  QWidget* content_ = nullptr;
  bool isAbove_ = false;
};
