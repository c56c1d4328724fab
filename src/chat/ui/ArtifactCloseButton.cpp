#include "chat/ui/ArtifactCloseButton.h"

#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QPainter>

ArtifactCloseButton::ArtifactCloseButton(ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setToolTip(QStringLiteral("收起"));
  setAccessibleName(QStringLiteral("收起"));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(diameter, diameter);
}

void ArtifactCloseButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = theme_.currentTheme();
  QColor disc = theme.border;
  disc.setAlphaF(theme_.isDarkMode() ? 0.35 : 0.45);
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(QRectF(rect()));
  const qreal glyph = 9;
  Icons::paint(
      painter, QStringLiteral("xmark"),
      QRectF(QRectF(rect()).center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
      theme.textSecondary, 3);
}
