#pragma once

#include <QColor>

#include <functional>

class ThemeManager;
struct SystemColors;
struct Theme;

// A colour of the usage centre, named by its theme role. Views keep the ink and resolve it
// against the ThemeManager they were handed each time they paint, so a theme change needs only
// a repaint.
using UsageInk = std::function<QColor(const ThemeManager&)>;

namespace UsageInks {

// The current theme's `role`, e.g. role(&Theme::secondaryLabel).
UsageInk role(QColor Theme::*role);
// The desktop's named colour in the current appearance, e.g. system(&SystemColors::blue).
UsageInk system(QColor SystemColors::*color);
// `ink` at `opacity` of its own alpha.
UsageInk faded(UsageInk ink, qreal opacity);
// The desktop's red when `alarm` holds, else `otherwise`.
UsageInk redOr(bool alarm, UsageInk otherwise);

}  // namespace UsageInks
