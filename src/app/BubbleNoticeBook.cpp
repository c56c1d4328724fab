#include "app/BubbleNoticeBook.h"

#include "app/BubbleNoticeCard.h"
#include "state/AppState.h"

BubbleNoticeBook& BubbleNoticeBook::of(AppState& state) {
  if (auto* book = state.findChild<BubbleNoticeBook*>(QString(), Qt::FindDirectChildrenOnly))
    return *book;
  return *new BubbleNoticeBook(state);
}

BubbleNoticeBook::BubbleNoticeBook(AppState& state) : QObject(&state) {
  connect(&state, &AppState::bubblePosted, this, &BubbleNoticeBook::keep);
  // A notice said before anything asked for the book, while its bubble still shows.
  if (state.showBubble() && state.bubbleMessage())
    keep(*state.bubbleMessage(), state.bubbleColor());
}

void BubbleNoticeBook::keep(const QString& message, BubbleColor color) {
  const QString line = BubbleNoticeCard::lineOf(message);
  if (line.isEmpty() || line == BubbleNoticeCard::lineOf(AppState::credentialsNotKeptText()))
    return;
  for (const Notice& notice : std::as_const(notices_))
    if (notice.line == line) return;
  notices_.append({line, color});
  emit added(notices_.constLast());
  while (notices_.size() > maxNotices) emit removed(notices_.takeFirst().line);
}

void BubbleNoticeBook::putAway(const QString& line) {
  const qsizetype before = notices_.size();
  notices_.removeIf([&](const Notice& notice) { return notice.line == line; });
  if (notices_.size() != before) emit removed(line);
}
