#pragma once

#include "ui/DataAnalysisColors.h"

class QColor;
class QWidget;

// What the centre's views share: the colours of the current appearance and text colouring.
namespace DAViewKit {

DataAnalysisColors colours();
// Sets the text colour of a label or text box.
void colourText(QWidget* widget, const QColor& colour);

}  // namespace DAViewKit
