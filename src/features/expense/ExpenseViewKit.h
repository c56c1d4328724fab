#pragma once

#include "ui/ExpenseColors.h"
#include "ui/KitText.h"

#include <QString>

class QLabel;
class QWidget;

// What the expense views share besides the kit's text: their colours, a cut label, dividers.
namespace ExpenseViewKit {

ExpenseColors colours();
// A one-line label in `font` that cuts its text with "…" at the width it gets; text() stays whole.
QLabel* elidingLabel(const QString& text, const QFont& font, QWidget* parent);
// A one-point line in the separator colour, across (horizontal) or down (vertical).
QWidget* divider(Qt::Orientation orientation, QWidget* parent);
// "%.2f": two decimals with a point, no grouping.
QString twoDecimals(double amount);

}  // namespace ExpenseViewKit
