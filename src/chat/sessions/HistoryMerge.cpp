#include "chat/sessions/HistoryMerge.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/engine/SeenRoundEnds.h"
#include "chat/sessions/HistoryTailMatch.h"
#include "chat/sessions/HistoryTrace.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {

QString historyFlag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Whether older messages than the first page's follow, when `known` holds them: by the reply's
// total, or, from a reply without one, by a full page, as an older page is judged.
bool historyMoreBeyondFirstPage(const HistoryPage& page, qint64 known) {
  if (page.totalCount > 0) return known < page.totalCount;
  return page.rowCount >= HistoryMerge::pageSize;
}

bool historyStreamsInto(const HistoryMergeInput& chat, const QString& sessionId) {
  const bool anyStreaming =
      std::any_of(chat.messages.cbegin(), chat.messages.cend(),
                  [](const ChatMessage& message) { return message.isStreaming; });
  return anyStreaming && chat.streamingSessionIds.contains(sessionId);
}

void historyMergeTail(const HistoryMergeInput& chat, const QString& sid, const HistoryPage& page,
                      HistoryMergeResult& result) {
  QList<ChatMessage> messages = chat.messages;
  // The page as this machine's rounds read it: each round re-sent here once, each reply seen
  // unfinished here kept unless its row finished it.
  const QList<ChatMessage> rows = SeenRoundEnds::layOver(messages, page.messages, false);
  const HistoryTailMatch match = HistoryTailMatch::of(messages, rows);
  bool settled = false;
  std::vector<bool> placed(rows.size(), false);
  for (qsizetype l = 0; l < messages.size() && l < match.localMatches.size(); ++l) {
    const std::optional<qsizetype> row = match.localMatches.at(l);
    if (!row || !SeenRoundEnds::endedUnfinished(messages.at(l))) continue;
    // The reply as the page now has it (its service id, its re-sends).
    if (rows.at(*row).id == messages.at(l).id && rows.at(*row) != messages.at(l)) {
      messages[l] = rows.at(*row);
      settled = true;
    }
  }
  for (const qsizetype index : match.newServerIndices) {
    // A new answer right after the row of a shown question whose reply ended unfinished here
    // and stands for no row: the service finished that round, its row takes the reply's place.
    if (index == 0 || rows.at(index).role == ChatMessage::Role::user) continue;
    for (qsizetype l = 0; l + 1 < messages.size() && l + 1 < match.localMatches.size(); ++l) {
      if (match.localMatches.at(l) != index - 1 || match.localMatches.at(l + 1) ||
          !SeenRoundEnds::endedUnfinished(messages.at(l + 1)))
        continue;
      messages[l + 1] = rows.at(index);
      placed[index] = true;
      settled = true;
      break;
    }
  }
  const qsizetype dropped = HistoryMerge::dropMessages(messages, match.dropLocalIndices);
  QList<ChatMessage> fresh;
  for (const qsizetype index : match.newServerIndices)
    if (!placed[index]) fresh.append(rows.at(index));
  if (fresh.isEmpty()) {
    result.trace.append(HistoryTrace::info(
        QStringLiteral("tail→nothing-new sid=%1 cur=%2 parsed=%3 optimistic=%4 dropDup=%5")
            .arg(sid)
            .arg(messages.size())
            .arg(page.messages.size())
            .arg(match.pairedCount)
            .arg(dropped)));
  } else {
    messages.append(fresh);
    result.trace.append(HistoryTrace::info(
        QStringLiteral("tail→appended sid=%1 new=%2 now=%3 firstNew=%4 optimistic=%5 dropDup=%6")
            .arg(sid)
            .arg(fresh.size())
            .arg(messages.size())
            .arg(fresh.constFirst().id.right(10))
            .arg(match.pairedCount)
            .arg(dropped)));
  }
  if (dropped > 0 || !fresh.isEmpty() || settled) result.messages = std::move(messages);
}

bool historyIsUser(const ChatMessage& message) {
  return message.role == ChatMessage::Role::user;
}

// The rows of an older page that are not shown yet. A row is shown when a shown message has its
// id as its own or as the service's id it knows, and so is the question row right before a reply
// row that a shown reply right after its question is. The rounds at the top of the shown list
// that this machine saw end unfinished and that no newer page held (what this machine saw put
// them there) are newer than every row of this page but those shown: the page's newest rounds
// before those, asked the same question, are theirs. Such a round shows once, its question as
// shown and its reply with its end, unless the row finishes it; then the row takes its place.
// `shown` takes what the page says of its replies.
QList<ChatMessage> historyOlderRows(QList<ChatMessage>& shown, const QList<ChatMessage>& page,
                                    bool& shownChanged) {
  // A round re-sent here whose first attempts the service keeps on this older page shows once.
  const QList<ChatMessage> rows = SeenRoundEnds::withoutEarlierAttempts(shown, page);
  std::vector<bool> leave(rows.size(), false);
  QHash<QString, qsizetype> rowOfId;
  for (qsizetype r = rows.size() - 1; r >= 0; --r) rowOfId.insert(rows.at(r).id, r);
  const auto rowOf = [&rowOfId](const ChatMessage& message) -> std::optional<qsizetype> {
    if (const auto own = rowOfId.constFind(message.id); own != rowOfId.cend()) return *own;
    if (message.serverMsgId && !message.serverMsgId->isEmpty())
      if (const auto known = rowOfId.constFind(*message.serverMsgId); known != rowOfId.cend())
        return *known;
    return std::nullopt;
  };
  qsizetype firstShown = rows.size();
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const std::optional<qsizetype> row = rowOf(shown.at(l));
    if (!row) continue;
    leave[*row] = true;
    firstShown = std::min(firstShown, *row);
    if (!historyIsUser(shown.at(l)) && l > 0 && historyIsUser(shown.at(l - 1)) && *row > 0 &&
        historyIsUser(rows.at(*row - 1)) && !rowOf(shown.at(l - 1))) {
      leave[*row - 1] = true;
      firstShown = std::min(firstShown, *row - 1);
    }
  }
  // The unfinished rounds at the top of the shown list that stand for no row yet, oldest first.
  QList<qsizetype> topRounds;
  for (qsizetype l = 0; l + 1 < shown.size(); l += 2) {
    const ChatMessage& reply = shown.at(l + 1);
    if (!historyIsUser(shown.at(l)) || historyIsUser(reply) ||
        !SeenRoundEnds::endedUnfinished(reply) ||
        (reply.serverMsgId && !reply.serverMsgId->isEmpty()))
      break;
    topRounds.append(l);
  }
  qsizetype end = firstShown;
  for (qsizetype t = topRounds.size() - 1; t >= 0; --t) {
    // The page's newest round before `end`.
    qsizetype asked = end - 1;
    if (asked >= 0 && !historyIsUser(rows.at(asked))) --asked;
    if (asked < 0 || !historyIsUser(rows.at(asked))) break;
    const qsizetype question = topRounds.at(t);
    if (rows.at(asked).text.trimmed() != shown.at(question).text.trimmed()) continue;
    leave[asked] = true;
    if (asked + 1 < end) {
      const ChatMessage& row = rows.at(asked + 1);
      ChatMessage& reply = shown[question + 1];
      leave[asked + 1] = true;
      if (SeenRoundEnds::rowFinishes(reply, row)) {
        ChatMessage finished = row;
        CardOutcomes::keepLocalCards(reply, finished);
        finished.resends = std::max(finished.resends, reply.resends);
        reply = finished;
      } else {
        reply.serverMsgId = row.id;
        if (!reply.model) reply.model = row.model;
      }
      shownChanged = true;
    }
    end = asked;
  }
  QList<ChatMessage> fresh;
  for (qsizetype r = 0; r < rows.size(); ++r)
    if (!leave[r]) fresh.append(rows.at(r));
  return fresh;
}

void historyMergeOlder(const HistoryMergeInput& chat, const QString& sid, const HistoryPage& page,
                       int pageNumber, HistoryMergeResult& result) {
  QList<ChatMessage> shown = chat.messages;
  bool shownChanged = false;
  const QList<ChatMessage> fresh = historyOlderRows(shown, page.messages, shownChanged);
  if (shownChanged) result.messages = shown;
  bool hasMore = false;
  if (!fresh.isEmpty()) {
    result.trace.append(HistoryTrace::info(
        QStringLiteral("fetch→insert-at-0 sid=%1 page=%2 newCount=%3 prevTotal=%4 firstNewId=%5")
            .arg(sid)
            .arg(pageNumber)
            .arg(fresh.size())
            .arg(chat.messages.size())
            .arg(fresh.constFirst().id.left(8))));
    result.messages = fresh + shown;
    hasMore = page.rowCount >= HistoryMerge::pageSize;
  }
  result.currentMessagePage = pageNumber;
  result.isLoadingMore = false;
  result.hasMoreMessages = hasMore;
  result.trace.append(HistoryTrace::info(
      QStringLiteral("fetch→loadmore-done sid=%1 page=%2 new=%3 arr=%4 hasMore=%5")
          .arg(sid)
          .arg(pageNumber)
          .arg(fresh.size())
          .arg(page.rowCount)
          .arg(historyFlag(hasMore))));
}

qsizetype historyRichBlocks(const ChatMessage& message) {
  return std::count_if(
      message.contentBlocks.cbegin(), message.contentBlocks.cend(),
      [](const ContentBlock& block) { return block.type != ContentBlockType::text; });
}

// The page's messages, where a shown copy of the same message carries more than its server
// row (steps, cards, the status line that this app drew while the reply came in): the server
// row keeps its id and text and takes the shown copy's blocks, so nothing leaves the screen.
QList<ChatMessage> historyKeepLocalBlocks(const QList<ChatMessage>& shown,
                                          const QList<ChatMessage>& page, qsizetype& kept) {
  QList<ChatMessage> merged = page;
  kept = 0;
  if (shown.isEmpty() || page.isEmpty()) return merged;
  const HistoryTailMatch match = HistoryTailMatch::of(shown, page);
  for (qsizetype i = 0; i < shown.size() && i < match.localMatches.size(); ++i) {
    const std::optional<qsizetype> server = match.localMatches.at(i);
    if (!server || *server < 0 || *server >= merged.size()) continue;
    const ChatMessage& local = shown.at(i);
    ChatMessage& row = merged[*server];
    if (local.role != ChatMessage::Role::assistant || row.role != local.role) continue;
    bool changed = false;
    // A reply seen unfinished here is its row already unless the row finished the round: the
    // service's answer then keeps its own blocks, not those of the broken attempt.
    if (SeenRoundEnds::endedUnfinished(local)) {
      const QList<ContentBlock> before = row.contentBlocks;
      CardOutcomes::keepLocalCards(local, row);
      if (row.contentBlocks != before) ++kept;
      continue;
    }
    if (historyRichBlocks(local) > historyRichBlocks(row)) {
      row.contentBlocks = local.contentBlocks;
      changed = true;
    } else {
      const QList<ContentBlock> before = row.contentBlocks;
      CardOutcomes::keepLocalCards(local, row);
      if (row.contentBlocks != before) changed = true;
    }
    if (row.thinkingSteps.size() < local.thinkingSteps.size()) {
      row.thinkingSteps = local.thinkingSteps;
      changed = true;
    }
    if (!row.elapsedSeconds && local.elapsedSeconds) {
      row.elapsedSeconds = local.elapsedSeconds;
      changed = true;
    }
    if (!row.model && local.model) row.model = local.model;
    if (!row.freeformMeta && local.freeformMeta) row.freeformMeta = local.freeformMeta;
    if (changed) ++kept;
  }
  return merged;
}

void historyMergeFirst(const HistoryMergeInput& chat, const QString& sid, const HistoryPage& page,
                       int pageNumber, HistoryMergeResult& result) {
  result.clearsInterruption = true;
  const qsizetype parsed = page.messages.size();
  QList<ChatMessage> messages = chat.messages;
  // The service holds no history for the session, and what is shown is only what the caches
  // brought back (an id the service gave out again, or a history emptied elsewhere): that copy
  // is not this session's history. Only the rounds this machine saw end unfinished stay, with
  // their questions: the service may have kept nothing of them.
  if (page.rowCount == 0 && page.totalCount == 0 && !messages.isEmpty() &&
      messages == chat.restoredFromCache) {
    result.trace.append(
        HistoryTrace::info(QStringLiteral("fetch→drop-stale-cache sid=%1 cached=%2 parsed=0")
                               .arg(sid)
                               .arg(messages.size())));
    messages = SeenRoundEnds::layOver(messages, {}, true);
  }
  if (parsed < messages.size()) {
    const HistoryTailMatch match = HistoryTailMatch::of(messages, page.messages);
    const qsizetype dropped = HistoryMerge::dropMessages(messages, match.dropLocalIndices);
    if (dropped > 0) {
      result.messages = messages;
      result.trace.append(HistoryTrace::info(
          QStringLiteral("fetch→drop-dup sid=%1 dropped=%2 curCount=%3 parsed=%4")
              .arg(sid)
              .arg(dropped)
              .arg(messages.size())
              .arg(parsed)));
    }
  }
  if (parsed >= messages.size()) {
    result.trace.append(
        HistoryTrace::info(QStringLiteral("fetch→replace sid=%1 prevCount=%2 newCount=%3")
                               .arg(sid)
                               .arg(messages.size())
                               .arg(parsed)));
    qsizetype kept = 0;
    const bool older =
        historyMoreBeyondFirstPage(page, static_cast<qint64>(pageNumber) * HistoryMerge::pageSize);
    result.messages = historyKeepLocalBlocks(
        messages, SeenRoundEnds::layOver(messages, page.messages, !older), kept);
    if (kept > 0)
      result.trace.append(HistoryTrace::info(
          QStringLiteral("fetch→kept-local-blocks sid=%1 messages=%2").arg(sid).arg(kept)));
    result.currentMessagePage = 1;
    result.isLoadingMessages = false;
    result.trace.append(
        HistoryTrace::info(QStringLiteral("loadCloud: applied %1 msgs (total=%2) sid=%3")
                               .arg(parsed)
                               .arg(page.totalCount)
                               .arg(sid),
                           HistoryTrace::serviceTag));
    result.hasMoreMessages = older;
    return;
  }
  // The shown list came from the session caches or grew with a live reply: it stays whole.
  if (!result.messages && messages != chat.messages) result.messages = messages;
  result.isLoadingMessages = false;
  const bool hasMore = historyMoreBeyondFirstPage(page, messages.size());
  result.hasMoreMessages = hasMore;
  result.trace.append(HistoryTrace::info(
      QStringLiteral("fetch→skip-cache-bigger sid=%1 parsed=%2 curCount=%3 total=%4 hasMore=%5")
          .arg(sid)
          .arg(parsed)
          .arg(messages.size())
          .arg(page.totalCount)
          .arg(historyFlag(hasMore))));
}

}  // namespace

HistoryMergeResult HistoryMerge::merge(const HistoryMergeInput& chat, const QString& sessionId,
                                       const HistoryPage& page, MessageFetchMode mode,
                                       int pageNumber) {
  HistoryMergeResult result;
  const QString sid = HistoryTrace::sid(sessionId);
  if (chat.currentSessionId != sessionId) {
    result.trace.append(
        HistoryTrace::info(QStringLiteral("fetch→guard-reject sid=%1 curSid=%2 parsed=%3")
                               .arg(sid, HistoryTrace::sid(chat.currentSessionId))
                               .arg(page.messages.size())));
    result.isLoadingMessages = false;
    result.isLoadingMore = false;
    return result;
  }
  result.startsDownloads = !page.downloads.isEmpty();
  if (mode != MessageFetchMode::loadMore && historyStreamsInto(chat, sessionId)) {
    if (mode == MessageFetchMode::appendTail) {
      result.trace.append(HistoryTrace::info(QStringLiteral("tail→skip-streaming sid=%1 parsed=%2")
                                                 .arg(sid)
                                                 .arg(page.messages.size())));
      return result;
    }
    result.isLoadingMessages = false;
    result.trace.append(
        HistoryTrace::info(QStringLiteral("loadCloud: skipped (streaming active) sid=%1").arg(sid),
                           HistoryTrace::serviceTag));
    result.trace.append(HistoryTrace::info(
        QStringLiteral("fetch→skip-streaming sid=%1 parsed=%2 curCount=%3 hasMoreLeft=%4")
            .arg(sid)
            .arg(page.messages.size())
            .arg(chat.messages.size())
            .arg(historyFlag(chat.hasMoreMessages))));
    return result;
  }
  switch (mode) {
    case MessageFetchMode::appendTail:
      historyMergeTail(chat, sid, page, result);
      break;
    case MessageFetchMode::loadMore:
      historyMergeOlder(chat, sid, page, pageNumber, result);
      break;
    case MessageFetchMode::firstPage:
      historyMergeFirst(chat, sid, page, pageNumber, result);
      break;
  }
  return result;
}

qsizetype HistoryMerge::dropMessages(QList<ChatMessage>& messages,
                                     const QList<qsizetype>& indices) {
  qsizetype removed = 0;
  // From the back, so that the indices still ahead keep pointing at the same messages.
  for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
    if (*it < 0 || *it >= messages.size()) continue;
    messages.removeAt(*it);
    ++removed;
  }
  return removed;
}
