#include "features/expense/ExpensePickerRow.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/WithOpacity.h"

#include <QPainter>
#include <QPainterPath>

ExpensePickerRow::ExpensePickerRow(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), selected_(selected), hover_(HoverFade::following(this, 0)) {
  setText(label);
  setFont(appFont(13));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
}

QSize ExpensePickerRow::sizeHint() const {
  return {200, fontMetrics().height() + 14};
}

bool ExpensePickerRow::isHovering() const {
  return hover_->isHovering();
}

void ExpensePickerRow::paintEvent(QPaintEvent*) {
  const ExpenseColors colours = ExpenseViewKit::colours();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill = hover_->isHovering() ? withOpacity(colours.primary, 0.08)
                      : selected_          ? withOpacity(colours.accent, 0.10)
                                           : QColor(Qt::transparent);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 6, 6);
  painter.fillPath(path, fill);
  int right = width() - 10;
  if (selected_) {
    const QRectF mark(right - 11, (height() - 11) / 2.0, 11, 11);
    Icons::paint(painter, QStringLiteral("checkmark"), mark, colours.accent, 3);
    right = int(mark.left()) - 12;
  }
  const QRect textRect(10, 0, right - 10, height());
  painter.setPen(colours.text);
  painter.setFont(font());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}
