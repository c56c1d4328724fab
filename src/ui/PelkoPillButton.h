#pragma once

#include "ui/PelkoPillButtonStyle.h"

#include <QAbstractButton>

class QVariantAnimation;

// A text button drawn in the pill style. The whole capsule takes clicks; pressing an enabled
// pill shrinks it slightly with the press spring. Colours are read from the shared theme
// manager each time the button paints.
class PelkoPillButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PelkoPillButton(const QString& text,
                           PelkoPillButtonStyle::Kind kind = PelkoPillButtonStyle::Kind::primary,
                           QWidget* parent = nullptr);

  PelkoPillButtonStyle::Kind kind() const { return style_.kind; }
  void setKind(PelkoPillButtonStyle::Kind kind);

  // The look of the button's present state (enabled, pressed) in the current theme.
  PelkoPillButtonStyle::Look currentLook() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void animateScale();

  PelkoPillButtonStyle style_;
  QVariantAnimation* scaleAnimation_;
  qreal scale_ = 1;
  qreal scaleFrom_ = 1;
  qreal scaleTo_ = 1;
};
