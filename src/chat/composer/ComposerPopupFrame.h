#pragma once

#include <QWidget>

// The card behind the composer's lists above the input box (the "/" skills, the "@" files and
// persona documents): a rounded rectangle of radius 12 in the control background with a thin
// border and a soft shadow falling upwards, inset 12 on the sides and 4 below. A subclass
// lays its content out inside the widget's contents rectangle, which is the card.
class ComposerPopupFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal cornerRadius = 12;

  explicit ComposerPopupFrame(QWidget* parent = nullptr);

  // The card's rectangle in the widget.
  QRectF cardRect() const;
  // The light or dark appearance, from the window colour the column gives its children.
  bool isDarkAppearance() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
