#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QWidget;
class ThemeManager;
struct Theme;

// The kit's type scale: the desktop's text styles in the app font.
enum class KitTextStyle {
  body,
  callout,
  subheadline,
  footnote,
  headline,
  title3,
  caption2,
  largeTitle
};

// The sizes a view draws the styles at. `desktop`: body 13, callout 12, subheadline 11, footnote
// 10, headline 13 semibold, title3 15, caption2 9, largeTitle 26. `roomy` is a point larger from
// body to footnote and 17 for title3, for views read at arm's length (the travel planner).
enum class KitTextScale { desktop, roomy };

// `style` at `weight`; a headline left at the normal weight is semibold.
QFont kitFont(KitTextStyle style, QFont::Weight weight = QFont::Normal,
              KitTextScale scale = KitTextScale::desktop);

// Sets the text colour a label, a text box or a stock button draws with.
void kitSetTextColour(QWidget* widget, const QColor& colour);

// A colour a widget takes from the current theme, again after each theme change.
using KitThemeColour = std::function<QColor(const Theme&)>;

// Sets `widget`'s text colour (as kitSetTextColour) to `colour` of the current theme, now and on
// each theme change; a later call replaces the earlier one.
void kitFollowTextColour(QWidget* widget, ThemeManager& theme, KitThemeColour colour);
// Fills `widget`'s background with the theme's background colour, following theme changes.
void kitFollowBackground(QWidget* widget, ThemeManager& theme);

// A label of `text` in `font`, plain text (never markup), in `colour` unless that is invalid
// (the palette's own then), word-wrapped when asked.
QLabel* kitLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                 bool wraps = false);
QLabel* kitLabel(const QString& text, KitTextStyle style, const QColor& colour, QWidget* parent,
                 bool wraps = false);
// The same label in `colour` of the theme, following theme changes.
QLabel* kitLabel(const QString& text, const QFont& font, ThemeManager& theme, KitThemeColour colour,
                 QWidget* parent, bool wraps = false);

// A label showing the icon set's symbol `name` in `colour`, `size` pixels square at the screen's
// pixel ratio, centred in a fixed square of `box` pixels (`size` when 0).
QLabel* kitSymbol(const QString& name, const QColor& colour, int size, QWidget* parent,
                  int box = 0);
// An empty centred label for a symbol set later with `kitSetSymbol`.
QLabel* kitSymbol(QWidget* parent);
void kitSetSymbol(QLabel* label, const QString& name, const QColor& colour, int size, int box = 0);

// A one-pixel line across (horizontal) or down (vertical), in the colour `colour` gives at every
// paint, so it follows the theme by itself.
QWidget* kitDivider(std::function<QColor()> colour, Qt::Orientation orientation, QWidget* parent);
