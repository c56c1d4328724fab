#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// The small always-on-top window of the mascot ("floating"): 80 by 80, frameless, without a
// taskbar entry, translucent where a compositor runs, on every desktop. Its content is the
// mascot's view. Files dropped on it go to `filesDropped` (the app sends them as a new chat).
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

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};
