#pragma once

#include <QWidget>

// A column of the window's chrome (the navigation column or the list column beside it): a
// plain container whose background is the level's colour in the current appearance. It paints
// its whole rectangle, title-bar area included, since the window draws its own title bar.
class ChromeColumnBackground : public QWidget {
  Q_OBJECT

 public:
  enum class Level { nav, list };

  explicit ChromeColumnBackground(Level level, bool isDark = false, QWidget* parent = nullptr);

  Level level() const { return level_; }
  bool isDark() const { return isDark_; }
  void setIsDark(bool isDark);

  // nav: EFEFEF / 1E1E1E; list: F6F6F6 / 191919.
  static QColor color(Level level, bool isDark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Level level_;
  bool isDark_;
};
