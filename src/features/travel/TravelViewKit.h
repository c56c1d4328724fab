#pragma once

#include "ui/KitSurface.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class QLabel;
class ThemeManager;
struct Theme;
struct SystemColors;

// The few pieces every travel view draws with: the platform's text styles in the app font, a
// rounded box in theme colours, a hairline divider, labels of text and of a symbol.
namespace TravelViewKit {

enum class TextStyle { body, callout, subheadline, footnote, title3 };
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

const SystemColors& systemColors(const ThemeManager& theme);
void setTextColor(QWidget* widget, const QColor& color);
// A plain-text label in `font` and `color`; wraps when asked.
QLabel* textLabel(const QString& content, const QFont& font, const QColor& color, QWidget* parent,
                  bool wraps = false);
// A symbol of the icon set, `size` pixels square.
QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent);
void setSymbol(QLabel* label, const QString& name, const QColor& color, int size);

}  // namespace TravelViewKit

// The kit's rounded box and hairline, under the names the travel views use.
using TravelBox = KitBox;
using TravelDivider = KitDivider;
