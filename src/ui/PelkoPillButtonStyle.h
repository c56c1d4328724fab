#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>

#include <optional>

class QPainter;
class QRectF;
class QSizeF;
class QString;
struct PelkoControlColors;
struct Theme;

// The capsule look of the app's text buttons, in three kinds. The colours come from the
// theme and control colours passed in, so a button drawn after a theme change follows it.
struct PelkoPillButtonStyle {
  enum class Kind { primary, ghost, danger };

  // What one state of a pill draws: an optional fill, an optional 1-pixel stroke on the
  // capsule's outline, the label colour, and the scale about the centre.
  struct Look {
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    QColor text;
    qreal scale = 1;
  };

  Kind kind = Kind::primary;

  // Label font: the label token (13) at semibold.
  static QFont font();
  // Space around the label: 16 left and right, 9 top and bottom.
  static QMarginsF padding();
  // The capsule's size for a label.
  static QSizeF sizeFor(const QString& label);

  Look look(bool isEnabled, bool isPressed, const Theme& theme,
            const PelkoControlColors& controls) const;
  // Draws the capsule and the centred label into `rect` with the look's scale.
  void draw(QPainter& painter, const QRectF& rect, const QString& label, const Look& look) const;
};
