#include "app/BubbleNoticeLines.h"

#include "app/BubbleNoticeCard.h"
#include "state/AppState.h"
#include "ui/KitLayoutClear.h"

#include <QLabel>

BubbleNoticeLines::BubbleNoticeLines(AppState& state, QWidget* strip)
    : QObject(strip), strip_(strip), book_(BubbleNoticeBook::of(state)) {
  connect(&book_, &BubbleNoticeBook::added, this, &BubbleNoticeLines::show);
  connect(&book_, &BubbleNoticeBook::removed, this, &BubbleNoticeLines::drop);
  for (const BubbleNoticeBook::Notice& notice : book_.notices()) show(notice);
}

QList<BubbleNoticeCard*> BubbleNoticeLines::lines() const {
  QList<BubbleNoticeCard*> shown;
  for (const QPointer<BubbleNoticeCard>& card : lines_)
    if (card) shown.append(card);
  return shown;
}

void BubbleNoticeLines::show(const BubbleNoticeBook::Notice& notice) {
  for (BubbleNoticeCard* card : lines())
    if (card->text()->text() == notice.line) return;
  auto* card = new BubbleNoticeCard(notice.line, notice.color, strip_);
  connect(card, &BubbleNoticeCard::dismissed, this,
          [this, line = notice.line] { book_.putAway(line); });
  lines_.append(card);
  card->show();
  emit linesChanged();
}

void BubbleNoticeLines::drop(const QString& line) {
  for (BubbleNoticeCard* card : lines()) {
    if (card->text()->text() != line) continue;
    lines_.removeAll(card);
    // The click that put it away may be inside it.
    kitRetire(card);
  }
  emit linesChanged();
}
