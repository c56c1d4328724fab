#include "ui/CountBadgeIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The outline is made at this size and scaled to each icon's.
constexpr int kOutlinePixelSize = 64;

}  // namespace

QIcon countBadgeIcon(const QIcon& base, qint64 count) {
  const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
  // One outline of the number, scaled into every size: a font of each size would cost a font
  // match apiece, six of them each time the count changes (the first right after a sign-in).
  QFont font;
  font.setBold(true);
  font.setPixelSize(kOutlinePixelSize);
  QPainterPath outline;
  outline.addText(0, 0, font, text);
  const QPointF inkCentre = outline.boundingRect().center();
  const qreal heightShare = text.size() > 2 ? 0.42 : text.size() > 1 ? 0.55 : 0.7;

  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap = base.pixmap(side, side);
    if (pixmap.isNull()) {
      pixmap = QPixmap(side, side);
      pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal disc = side * 0.62;
    const QRectF badge(side - disc, 0, disc, disc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0x3B, 0x30));
    painter.drawEllipse(badge);
    const qreal scale = qMax(6.0, disc * heightShare) / kOutlinePixelSize;
    painter.translate(badge.center());
    painter.scale(scale, scale);
    painter.translate(-inkCentre);
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
