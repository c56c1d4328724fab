#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// The small always-on-top window of the mascot ("floating"): 80 by 80 (240 wide while the
// mascot speaks), frameless, without a taskbar entry and never taking the focus, translucent
// where a compositor runs, on every desktop. Its content is the mascot's view, set when the
// mascot attaches. Files dropped on it go to `filesDropped` (the app sends them as a new chat).
class FloatingWindow : public QWidget {
  Q_OBJECT

 public:
  static inline const QString identifier = QStringLiteral("floating");
  static constexpr int windowSize = 80;

  explicit FloatingWindow(QWidget* parent = nullptr);

  // Its place on `available` (a screen's free area): 100 in from the right edge and 20 up
  // from the bottom edge.
  static QPoint initialPosition(const QRect& available);

  std::function<void(const QStringList& paths)> filesDropped;

  // The mascot's view, filling the window.
  void setContent(QWidget* content);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};
