#include "features/dataanalysis/DAViewKit.h"

#include <QPalette>
#include <QWidget>

namespace DAViewKit {

DataAnalysisColors colours() {
  return DataAnalysisColors::current();
}

void colourText(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

}  // namespace DAViewKit
