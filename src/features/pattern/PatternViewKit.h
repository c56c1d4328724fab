#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the pattern page's columns share.
namespace PatternViewKit {

// A label in `font`, word-wrapped when asked.
QLabel* label(const QString& text, const QFont& font, QWidget* parent = nullptr, bool wrap = false);
// Sets the label's text colour.
void tint(QLabel* label, const QColor& colour);
// A one-point line across (or down) its parent's layout, in the palette's divider shade.
QWidget* divider(Qt::Orientation orientation, QWidget* parent = nullptr);
// Sends wheel turns over `control` on to the scroll area around it unless the control has
// keyboard focus, so scrolling a form never changes a value it passes over.
void scrollPastUnlessFocused(QWidget* control);

}  // namespace PatternViewKit
