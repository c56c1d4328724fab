#pragma once

#include <QColor>
#include <QFrame>

// A rounded panel of the composer (a chip, a banner, an assist card): a fill and a thin
// outline in colours its owner takes from the theme, under a row of child widgets.
class ComposerCapsule : public QFrame {
  Q_OBJECT

 public:
  explicit ComposerCapsule(qreal radius, QWidget* parent = nullptr);

  void setColours(const QColor& fill, const QColor& outline, qreal outlineWidth = 1);
  QColor fill() const { return fill_; }
  QColor outline() const { return outline_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
  QColor fill_;
  QColor outline_;
  qreal outlineWidth_ = 1;
};
