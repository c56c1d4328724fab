#pragma once

#include "ui/BlueprintColors.h"
#include "ui/KitSymbolButton.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>

// Small pieces the blueprint views share: a pane filled with a theme colour, and the kit's
// divider, label and symbol kept on a blueprint colour across theme changes; the looks of their
// buttons.
namespace BlueprintWidgets {

using Role = std::function<QColor(const BlueprintColors&)>;

// A plain widget whose background is `role`, repainted when the theme changes.
QWidget* pane(Role role, QWidget* parent = nullptr);
QWidget* divider(QWidget* parent = nullptr);
QLabel* label(const QString& text, const QFont& font, Role role, QWidget* parent = nullptr);
// A symbol drawn at `size` in `role`.
QLabel* symbol(const QString& name, int size, Role role, QWidget* parent = nullptr);
// Keeps a label's text colour on `role` across theme changes.
void colourText(QLabel* label, Role role);

// A filled, rounded text-and-symbol button of the export bar and the composer.
KitSymbolButton::Look filledLook(const QString& symbol, qreal symbolSize, const QFont& font,
                                 const QColor& text, const QColor& face, int padX, int height,
                                 const QColor& rim = Qt::transparent);

}  // namespace BlueprintWidgets
