#pragma once

#include "ui/KitText.h"

#include <Qt>

class QWidget;

// Small pieces the pattern page's columns share besides the kit's text.
namespace PatternViewKit {

// A one-point line across (or down) its parent's layout, in the palette's divider shade.
QWidget* divider(Qt::Orientation orientation, QWidget* parent = nullptr);
// Sends wheel turns over `control` on to the scroll area around it unless the control has
// keyboard focus, so scrolling a form never changes a value it passes over.
void scrollPastUnlessFocused(QWidget* control);

}  // namespace PatternViewKit
