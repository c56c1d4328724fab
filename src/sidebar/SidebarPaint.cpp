#include "sidebar/SidebarPaint.h"

#include "sidebar/SidebarIcons.h"
#include "ui/AppFont.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QPainter>

namespace SidebarPaint {

QPainterPath insetRoundedRect(const QRectF& rect, qreal cornerRadius, qreal inset) {
  QPainterPath path;
  path.addRoundedRect(rect.adjusted(inset, 0, -inset, 0), cornerRadius, cornerRadius);
  return path;
}

QColor primaryLabel(bool isDark) {
  return isDark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QColor secondaryLabel(bool isDark) {
  return isDark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor accent(bool isDark) {
  return isDark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
}

QColor highlightFill(bool isDark, bool isActive, qreal hoverProgress) {
  const QColor base = isDark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  if (isActive) return withOpacity(base, activeOpacity);
  return withOpacity(base, hoverOpacity * std::clamp<qreal>(hoverProgress, 0, 1));
}

QRectF paintBadge(QPainter& painter, const QString& text, const QPointF& anchor, bool compact,
                  bool anchorIsRightCentre) {
  const QFont font = appFont(compact ? 9 : 10, QFont::Bold);
  const QFontMetricsF metrics(font);
  const qreal padX = compact ? 4 : 5;
  const qreal height = metrics.height() + 2;
  const qreal width = std::max(height, metrics.horizontalAdvance(text) + 2 * padX);
  const QRectF badge = anchorIsRightCentre
                           ? QRectF(anchor.x() - width, anchor.y() - height / 2, width, height)
                           : QRectF(anchor.x() - width / 2, anchor.y() - height / 2, width, height);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF, 0x3B, 0x30));
  painter.drawRoundedRect(badge, height / 2, height / 2);
  painter.setPen(Qt::white);
  painter.setFont(font);
  painter.drawText(badge, Qt::AlignCenter, text);
  painter.restore();
  return badge;
}

void paintSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, qreal size,
                 const QColor& color, qreal lineWidth) {
  const QRectF box(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  SidebarIcons::paint(painter, symbol, box, color, lineWidth);
  painter.restore();
}

}  // namespace SidebarPaint
