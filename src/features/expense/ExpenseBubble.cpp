#include "features/expense/ExpenseBubble.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/KitSurface.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>

ExpenseBubble::ExpenseBubble(const ExpenseChatMessage& message, QWidget* parent)
    : QWidget(parent), message_(message) {
  const bool fromUser = message.role == ExpenseChatMessage::Role::user;
  bubble_ = new KitBox(
      [fromUser] {
        const ExpenseColors colours = ExpenseViewKit::colours();
        return KitBox::Look{.fill = fromUser ? withOpacity(colours.accent, 0.15)
                                             : withOpacity(colours.primary, 0.06),
                            .radius = 10};
      },
      this);
  auto* inside = new QHBoxLayout(bubble_);
  inside->setContentsMargins(12, 8, 12, 8);
  text_ = ExpenseViewKit::textLabel(message.text, ExpenseViewKit::callout(), bubble_);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inside->addWidget(text_);
  bubble_->setMaximumWidth(maxBubbleWidth);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  if (fromUser) {
    row->addSpacing(freeSide);
    row->addStretch();
    row->addWidget(bubble_);
  } else {
    row->addWidget(bubble_);
    row->addStretch();
    row->addSpacing(freeSide);
  }
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
}

QString ExpenseBubble::text() const {
  return text_->text();
}

void ExpenseBubble::applyColours() {
  ExpenseViewKit::colourText(text_, ExpenseViewKit::colours().text);
}
