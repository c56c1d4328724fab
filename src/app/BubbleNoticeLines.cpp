#include "app/BubbleNoticeLines.h"

#include "app/BubbleNoticeCard.h"
#include "state/AppState.h"
#include "ui/KitLayoutClear.h"

#include <QLabel>

BubbleNoticeLines::BubbleNoticeLines(AppState& state, QWidget* strip)
    : QObject(strip), strip_(strip) {
  connect(&state, &AppState::bubblePosted, this, &BubbleNoticeLines::post);
  // A notice said before the window was made, while its bubble still shows.
  if (state.showBubble() && state.bubbleMessage())
    post(*state.bubbleMessage(), state.bubbleColor());
}

QList<BubbleNoticeCard*> BubbleNoticeLines::lines() const {
  QList<BubbleNoticeCard*> shown;
  for (const QPointer<BubbleNoticeCard>& card : lines_)
    if (card) shown.append(card);
  return shown;
}

void BubbleNoticeLines::post(const QString& message, BubbleColor color) {
  const QString line = BubbleNoticeCard::lineOf(message);
  if (line.isEmpty() || line == BubbleNoticeCard::lineOf(AppState::credentialsNotKeptText()))
    return;
  for (BubbleNoticeCard* card : lines())
    if (card->text()->text() == line) return;
  auto* card = new BubbleNoticeCard(line, color, strip_);
  connect(card, &BubbleNoticeCard::dismissed, this, [this, card] { putAway(card); });
  lines_.append(card);
  card->show();
  while (lines().size() > maxLines) {
    BubbleNoticeCard* oldest = lines().constFirst();
    lines_.removeAll(oldest);
    kitRetire(oldest);
  }
  emit linesChanged();
}

void BubbleNoticeLines::putAway(BubbleNoticeCard* card) {
  lines_.removeAll(card);
  // The click that put it away is inside it.
  kitRetire(card);
  emit linesChanged();
}
