#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// The drawing pieces every sidebar row shares: the inset highlight shape and its fills, the
// label colours of the appearance, symbols and the red count badge.
namespace SidebarPaint {

// Selected and hovered fills of a row: the primary label colour at 7 % and 4 %.
inline constexpr qreal activeOpacity = 0.07;
inline constexpr qreal hoverOpacity = 0.04;
// Hover and selection changes of rows ease out over this long.
inline constexpr int rowAnimationMSecs = 150;

// A rounded rectangle of `cornerRadius` in `rect` narrowed by `inset` left and right.
QPainterPath insetRoundedRect(const QRectF& rect, qreal cornerRadius, qreal inset);
QColor primaryLabel(bool isDark);
QColor secondaryLabel(bool isDark);
// The accent colour of the appearance.
QColor accent(bool isDark);
// The row's fill: active wins, else the hover fill faded in by `hoverProgress` (0 to 1).
QColor highlightFill(bool isDark, bool isActive, qreal hoverProgress);
// The red badge with white bold text whose top-left corner or right edge is given: `compact`
// draws the smaller one. Returns the badge's rectangle.
QRectF paintBadge(QPainter& painter, const QString& text, const QPointF& anchor, bool compact,
                  bool anchorIsRightCentre);
// A symbol centred in `rect` at `size` points.
void paintSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, qreal size,
                 const QColor& color, qreal lineWidth = 2);

}  // namespace SidebarPaint
