#pragma once

#include <QColor>

#include <functional>

// A colour of the usage centre as the appearance resolves it: views keep the ink and ask it
// for the colour whenever they paint, so a theme change needs only a repaint.
using UsageInk = std::function<QColor(bool isDark)>;

namespace UsageInks {

UsageInk primaryText();
UsageInk secondaryText();
UsageInk accent();
UsageInk blue();
UsageInk purple();
UsageInk red();
UsageInk controlBackground();
UsageInk divider();
// `ink` at `opacity` of its own alpha.
UsageInk faded(UsageInk ink, qreal opacity);
// Red when `alarm` holds, else `otherwise`.
UsageInk redOr(bool alarm, UsageInk otherwise);

}  // namespace UsageInks
