#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

// A plain X11 window of the test's own, on a connection of its own: it shows one colour,
// takes the focus when asked and writes down the input events it receives
// ("press 1 at 10,20", "key v ctrl", "motion 5,6").
class TestWindow {
 public:
  TestWindow(QRect area, const QString& windowClass, QColor colour);
  ~TestWindow();

  quint64 id() const;
  // Gives the window the input focus (there is no window manager under Xvfb).
  void focus();
  // Reads what arrived so far.
  QStringList events();
  // The events since the last call to `takeEvents`.
  QStringList takeEvents();

 private:
  struct X;
  std::unique_ptr<X> x_;
  QStringList events_;
  int taken_ = 0;
};
