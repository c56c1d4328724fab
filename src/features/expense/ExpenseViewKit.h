#pragma once

#include "ui/ExpenseColors.h"

#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QPlainTextEdit;
class QWidget;

// What the expense views share: their colours, the text styles they name, labels and symbols.
namespace ExpenseViewKit {

ExpenseColors colours();
QFont headline();
QFont subheadlineSemibold();
QFont callout();
QFont caption();
QFont caption2();
QFont largeTitle();

// Sets the text colour of a label or text box.
void colourText(QWidget* widget, const QColor& colour);
// A plain-text label in `font`.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent);
// A one-line label in `font` that cuts its text with "…" at the width it gets; text() stays whole.
QLabel* elidingLabel(const QString& text, const QFont& font, QWidget* parent);
// A label showing the symbol `name` at `size` points in `colour`.
QLabel* symbolLabel(const QString& name, int size, const QColor& colour, QWidget* parent);
void setSymbol(QLabel* label, const QString& name, int size, const QColor& colour);
// A one-point line in the separator colour, across (horizontal) or down (vertical).
QWidget* divider(Qt::Orientation orientation, QWidget* parent);
// Sizes a text box to its wrapped lines, one to `maxLines`, plus `padding`; more scrolls inside.
void fitLines(QPlainTextEdit* box, int maxLines, int padding);
// "%.2f": two decimals with a point, no grouping.
QString twoDecimals(double amount);

}  // namespace ExpenseViewKit
