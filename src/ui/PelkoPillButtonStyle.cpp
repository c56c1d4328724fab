#include "ui/PelkoPillButtonStyle.h"

#include "ui/AppFont.h"
#include "ui/DesignTokens.h"
#include "ui/PelkoControlColors.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

QFont PelkoPillButtonStyle::font() {
  QFont font = DesignTokens::labelFont();
  font.setWeight(appFontFaceWeight(QFont::DemiBold));
  return font;
}

QMarginsF PelkoPillButtonStyle::padding() {
  return QMarginsF(16, 9, 16, 9);
}

QSizeF PelkoPillButtonStyle::sizeFor(const QString& label) {
  const QFontMetricsF metrics(font());
  const QMarginsF margins = padding();
  return QSizeF(metrics.horizontalAdvance(label) + margins.left() + margins.right(),
                metrics.height() + margins.top() + margins.bottom());
}

PelkoPillButtonStyle::Look PelkoPillButtonStyle::look(bool isEnabled, bool isPressed,
                                                      const Theme& theme,
                                                      const PelkoControlColors& controls) const {
  Look look;
  look.text = isEnabled ? theme.secondary : theme.textSecondary;
  switch (kind) {
    case Kind::primary:
      if (isEnabled) {
        look.fill = theme.primary;
        look.text = Qt::white;
      } else {
        look.fill = controls.sunken;
        look.stroke = controls.outline;
      }
      break;
    case Kind::ghost:
      look.stroke = isEnabled ? controls.outline : controls.hairline;
      break;
    case Kind::danger:
      look.stroke = withOpacity(DesignTokens::pillDangerRed(), isEnabled ? 0.6 : 0.3);
      if (isEnabled) look.text = DesignTokens::pillDangerRed();
      break;
  }
  look.scale = isEnabled && isPressed ? 0.96 : 1;
  return look;
}

void PelkoPillButtonStyle::draw(QPainter& painter, const QRectF& rect, const QString& label,
                                const Look& look) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.center());
  painter.scale(look.scale, look.scale);
  painter.translate(-rect.center());
  // The stroke lies on the capsule's outline; inset by half its width so it is not clipped.
  const QRectF capsule = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = capsule.height() / 2;
  QPainterPath path;
  path.addRoundedRect(capsule, radius, radius);
  if (look.fill) painter.fillPath(path, *look.fill);
  if (look.stroke) painter.strokePath(path, QPen(*look.stroke, 1));
  painter.setFont(font());
  painter.setPen(look.text);
  painter.drawText(rect, Qt::AlignCenter, label);
  painter.restore();
}
