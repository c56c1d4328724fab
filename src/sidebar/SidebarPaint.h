#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;
struct Theme;

// The drawing pieces every sidebar row shares: the inset highlight shape and its fills,
// symbols and the red count badge. Colours come from the theme's roles.
namespace SidebarPaint {

// Hover and selection changes of rows ease out over this long.
inline constexpr int rowAnimationMSecs = 150;

// A rounded rectangle of `cornerRadius` in `rect` narrowed by `inset` left and right.
QPainterPath insetRoundedRect(const QRectF& rect, qreal cornerRadius, qreal inset);
// The row's fill: the selection fill when active, else the hover fill faded in by
// `hoverProgress` (0 to 1).
QColor highlightFill(const Theme& theme, bool isActive, qreal hoverProgress);
// `color` at `factor` of its own opacity: the fainter steps of a label role.
QColor fainter(const QColor& color, qreal factor);
// The red badge with white bold text whose top-left corner or right edge is given: `compact`
// draws the smaller one. Returns the badge's rectangle.
QRectF paintBadge(QPainter& painter, const Theme& theme, const QString& text, const QPointF& anchor,
                  bool compact, bool anchorIsRightCentre);
// A symbol centred in `rect` at `size` points.
void paintSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, qreal size,
                 const QColor& color, qreal lineWidth = 2);
// A header toggle's face: the selection fill in a rounded square while `on`, and its symbol in
// the label colour while on, the secondary label colour while off.
void paintToggle(QPainter& painter, const Theme& theme, const QRectF& rect, bool on,
                 const QString& symbol, qreal size, qreal lineWidth = 2);

}  // namespace SidebarPaint
