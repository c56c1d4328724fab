#pragma once

#include "ui/KitSymbolButton.h"

#include <functional>

class ThemeManager;

// A round button `side` points across: a white `symbol` of `symbolSize` points on a disc drawn
// one point inside its edge (the chat's send and back-to-newest buttons). `colours` sets the
// disc and the rest of the look from the button as it is before every paint, and a theme change
// repaints it. `label` is its tooltip.
KitSymbolButton* kitDiscButton(
    ThemeManager& theme, const QString& symbol, qreal symbolSize, int side, const QString& label,
    std::function<void(const KitSymbolButton&, KitSymbolButton::Look&)> colours, QWidget* parent);
