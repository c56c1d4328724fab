#include "features/expense/SelectTriggerLabel.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/RoundedFrame.h"
#include "ui/WithOpacity.h"

#include <QPainter>

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 8;
constexpr int kChevron = 10;

}  // namespace

SelectTriggerLabel::SelectTriggerLabel(QWidget* parent) : QAbstractButton(parent) {
  setFont(appFont(13));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ExpenseColors::followTheme(this, [this] { update(); });
}

void SelectTriggerLabel::setPlaceholder(bool placeholder) {
  placeholder_ = placeholder;
  update();
}

void SelectTriggerLabel::setDisabledLook(bool disabled) {
  disabledLook_ = disabled;
  update();
}

QSize SelectTriggerLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {kPadX * 2 + metrics.horizontalAdvance(text()) + 8 + kChevron + 6,
          kPadY * 2 + metrics.height()};
}

void SelectTriggerLabel::paintEvent(QPaintEvent*) {
  const ExpenseColors colours = ExpenseViewKit::colours();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (disabledLook_) painter.setOpacity(0.55);
  paintRoundedFrame(painter, rect(), 8, withOpacity(colours.primary, 0.04),
                    withOpacity(colours.primary, 0.12));
  const QRectF chevron(width() - kPadX - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron);
  Icons::paint(painter, QStringLiteral("chevron.down"), chevron, colours.secondary, 3);
  const QRect textRect(kPadX, 0, int(chevron.left()) - 8 - kPadX, height());
  painter.setPen(placeholder_ ? colours.secondary : colours.text);
  painter.setFont(font());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}
