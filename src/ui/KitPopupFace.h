#pragma once

#include <QRegion>

class QPainter;
class QRect;
struct Theme;

// The face of the kit's pop-up windows, the menus' look: the surface colour inside a one-point
// border in the theme's border colour, its corners kept round by a mask. A pop-up window gets
// no shadow on a desktop without a compositor, and a translucent one shows black there, so the
// border is what parts it from the window below.
namespace KitPopupFace {

inline constexpr qreal menuRadius = 8;

void paint(QPainter& painter, const QRect& rect, const Theme& theme, qreal radius = menuRadius);
// The window's shape for `rect`: the rounded rectangle the face fills.
QRegion mask(const QRect& rect, qreal radius = menuRadius);

}  // namespace KitPopupFace
