#pragma once

#include "ui/HoverFade.h"

#include <QWidget>

#include <optional>

// The main window's own close, minimise and zoom buttons: three round buttons drawn like the
// desktop's, acting on the window named "main-window" (its object name) wherever the row is
// placed. All three glyphs show while the pointer is over the row; the buttons turn grey while
// the window is inactive and the pointer is away. The row takes the press itself, so a press
// on it never starts a window drag, and a click acts only when it is released over the button
// it began on.
class WindowTrafficLights : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { close = 0, minimize = 1, zoom = 2 };

  static const QString mainWindowName;  // "main-window"

  explicit WindowTrafficLights(QWidget* parent = nullptr);

  static constexpr qreal diameter = 11;
  static constexpr qreal spacing = 5;
  // Room around the row that still counts as the first or last button.
  static constexpr qreal slop = 4;

  // The kind of a button index, none for any other integer.
  static std::optional<Kind> kindFromIndex(int index);
  // The button under `x` (in the row's coordinates); the border between two buttons is the
  // middle of their gap and the edges belong to the outer buttons. None outside the row.
  std::optional<int> buttonIndex(const QPointF& position) const;

  // The top-level widget named "main-window", or none.
  static QWidget* mainWindow();
  // Acts on the main window: close, minimise, or for zoom, full screen on and off (with Alt
  // held, maximise on and off). Nothing for another index or without a main window.
  static void perform(int index, Qt::KeyboardModifiers modifiers);

  bool isHovering() const { return hover_->isHovering(); }
  std::optional<Kind> pressed() const { return pressed_; }
  bool isFullScreen() const { return isFullScreen_; }
  // The glyph of a kind: "xmark", "minus", and for zoom the arrows that point out, or in
  // while the main window is in full screen.
  QString glyphName(Kind kind) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setPressed(std::optional<int> index);
  void setFullScreen(bool fullScreen);

  HoverFade* hover_ = nullptr;
  bool isFullScreen_ = false;
  std::optional<Kind> pressed_;
  std::optional<int> downIndex_;
};
