#include "sidebar/SidebarPaint.h"

#include "sidebar/SidebarIcons.h"
#include "ui/AppFont.h"
#include "ui/RoundedFill.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QPainter>

namespace SidebarPaint {

QPainterPath insetRoundedRect(const QRectF& rect, qreal cornerRadius, qreal inset) {
  QPainterPath path;
  path.addRoundedRect(rect.adjusted(inset, 0, -inset, 0), cornerRadius, cornerRadius);
  return path;
}

QColor highlightFill(const Theme& theme, bool isActive, qreal hoverProgress) {
  if (isActive) return theme.selectionFill;
  return fainter(theme.hoverFill, std::clamp<qreal>(hoverProgress, 0, 1));
}

QColor fainter(const QColor& color, qreal factor) {
  return withOpacity(color, color.alphaF() * factor);
}

QRectF paintBadge(QPainter& painter, const Theme& theme, const QString& text, const QPointF& anchor,
                  bool compact, bool anchorIsRightCentre) {
  const QFont font = appFont(compact ? 9 : 10, QFont::Bold);
  const QFontMetricsF metrics(font);
  const qreal padX = compact ? 4 : 5;
  const qreal height = metrics.height() + 2;
  const qreal width = std::max(height, metrics.horizontalAdvance(text) + 2 * padX);
  const QRectF badge = anchorIsRightCentre
                           ? QRectF(anchor.x() - width, anchor.y() - height / 2, width, height)
                           : QRectF(anchor.x() - width / 2, anchor.y() - height / 2, width, height);
  painter.save();
  fillRoundedRect(painter, QRectF(badge), height / 2, theme.systemRed);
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

void paintToggle(QPainter& painter, const Theme& theme, const QRectF& rect, bool on,
                 const QString& symbol, qreal size, qreal lineWidth) {
  if (on) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.selectionFill);
    painter.drawRoundedRect(rect, 7, 7);
  }
  paintSymbol(painter, symbol, rect, size, on ? theme.label : theme.secondaryLabel, lineWidth);
}

}  // namespace SidebarPaint
