#include "ui/CountBadgeIcon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

QIcon countBadgeIcon(const QIcon& base, qint64 count) {
  QIcon icon;
  const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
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
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(6, int(disc * (text.size() > 2 ? 0.42 : text.size() > 1 ? 0.55 : 0.7))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
