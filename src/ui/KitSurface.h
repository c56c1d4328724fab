#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class ThemeManager;

// A rounded box whose fill and one-point rim are asked of `look` at every paint, so it follows
// the theme and its owner's state by itself: bubbles, input boxes, banners.
class KitBox : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    QColor fill = Qt::transparent;
    QColor rim = Qt::transparent;
    qreal radius = 0;
  };
  explicit KitBox(std::function<Look()> look, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<Look()> look_;
};

// A hairline in the theme's separator colour: horizontal, or vertical when asked.
class KitDivider : public QWidget {
  Q_OBJECT

 public:
  KitDivider(ThemeManager& theme, Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
};

// A vertically scrolling column of rows on its owner's background: no frame, no horizontal bar,
// the rows stacked from the top with `margin` around them and a stretch below the last.
struct KitScrollColumn {
  QScrollArea* scroll = nullptr;
  QVBoxLayout* rows = nullptr;
};
KitScrollColumn makeScrollColumn(QWidget* parent, int margin, int spacing);
