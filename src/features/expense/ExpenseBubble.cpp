#include "features/expense/ExpenseBubble.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/KitSurface.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// A wrapped QLabel asks for a quarter of a guessed line for short texts, so the bubble stayed
// narrow beside free room; this one asks for its longest line, up to the bubble's widest.
class BubbleText : public QLabel {
 public:
  BubbleText(const QString& text, int widest, QWidget* parent)
      : QLabel(text, parent), widest_(widest) {}

  QSize sizeHint() const override {
    int longest = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
      longest = qMax(longest, fontMetrics().horizontalAdvance(line));
    // A few points spare so rounding never pushes the last character onto a line of its own.
    const int width = qMin(widest_, longest + 4);
    return {width, heightForWidth(width)};
  }

 private:
  int widest_;
};

}  // namespace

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
  text_ = new BubbleText(message.text, maxBubbleWidth - 24, bubble_);
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(kitFont(KitTextStyle::callout));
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
  kitSetTextColour(text_, ExpenseViewKit::colours().text);
}
