#include "features/expense/ExpenseViewKit.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace {

// Draws its text cut at the end when the row leaves it less room than the whole line.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    painter.drawText(box, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
  }
};

}  // namespace

namespace ExpenseViewKit {

ExpenseColors colours() {
  return ExpenseColors::current();
}

QLabel* elidingLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new ElidingLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

QWidget* divider(Qt::Orientation orientation, QWidget* parent) {
  return kitDivider([] { return colours().separator; }, orientation, parent);
}

QString twoDecimals(double amount) {
  return QString::asprintf("%.2f", amount);
}

}  // namespace ExpenseViewKit
