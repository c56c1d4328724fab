#include "features/pattern/PatternViewKit.h"

#include <QFrame>
#include <QLabel>

namespace PatternViewKit {

QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void tint(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

QWidget* divider(Qt::Orientation orientation, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  return line;
}

}  // namespace PatternViewKit
