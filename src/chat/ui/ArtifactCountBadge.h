#pragma once

#include <QWidget>

class ThemeManager;

// The number of outputs beside the outputs card's title: bold digits of equal width in the
// theme's primary colour on a capsule of it. At 0 it draws nothing but keeps its place.
class ArtifactCountBadge : public QWidget {
  Q_OBJECT

 public:
  explicit ArtifactCountBadge(ThemeManager& theme, QWidget* parent = nullptr);

  int count() const { return count_; }
  void setCount(int count);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  int count_ = 0;
};
