#include "chat/engine/MessageTailReconciler.h"

#include "chat/engine/ChatMessage.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace MessageTailReconciler {

namespace {

constexpr qsizetype tailNoMatch = -1;

QHash<QString, qsizetype> tailIndexOfIds(const QList<Item>& server) {
  QHash<QString, qsizetype> index;
  index.reserve(server.size());
  // Backwards, so the first of two items with one id wins.
  for (qsizetype s = server.size() - 1; s >= 0; --s) index.insert(server[s].id, s);
  return index;
}

void tailMatchByIds(const QList<Item>& shown, const QHash<QString, qsizetype>& serverIndex,
                    std::vector<qsizetype>& matches) {
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const Item& item = shown[l];
    if (const auto found = serverIndex.constFind(item.id); found != serverIndex.cend()) {
      matches[l] = *found;
    } else if (item.serverMsgId && !item.serverMsgId->isEmpty()) {
      matches[l] = serverIndex.value(*item.serverMsgId, tailNoMatch);
    }
  }
}

bool tailKnowsServerId(const Item& item) {
  return item.serverMsgId && !item.serverMsgId->isEmpty();
}

// The first shown item that may be paired with the page by guessing. The page is the newest of
// the session's history; a shown message that knows its server id and is not on it is older
// than the page, and so is everything shown before it. Only such a message before the first
// one found on the page counts: one after it may be newer than the page (its row not written
// yet). Guessing there paired an older reply with the row of a newer one of the same text,
// and the newer copy went as its duplicate.
qsizetype tailFirstGuessable(const QList<Item>& shown, const std::vector<qsizetype>& matches) {
  qsizetype firstOnPage = shown.size();
  for (qsizetype l = 0; l < shown.size(); ++l)
    if (matches[l] != tailNoMatch) {
      firstOnPage = l;
      break;
    }
  qsizetype first = 0;
  for (qsizetype l = 0; l < firstOnPage; ++l)
    if (tailKnowsServerId(shown[l])) first = l + 1;
  return first;
}

// A user bubble the server has not confirmed yet, right before an answer that it has: the
// bubble is the server's user message right before that answer, unless something shown
// earlier already stands at or after that message.
int tailPairUserBubbles(const QList<Item>& shown, const QList<Item>& server, qsizetype from,
                        std::vector<qsizetype>& matches) {
  int paired = 0;
  qsizetype greatestBefore = tailNoMatch;
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const Item& item = shown[l];
    if (l >= from && matches[l] == tailNoMatch && item.isUser && !item.isStreaming &&
        l + 1 < shown.size() && !shown[l + 1].isUser) {
      const qsizetype answer = matches[l + 1];
      if (answer > 0 && server[answer - 1].isUser && greatestBefore < answer - 1) {
        matches[l] = answer - 1;
        ++paired;
      }
    }
    greatestBefore = std::max(greatestBefore, matches[l]);
  }
  return paired;
}

// The server messages of the round a shown reply `x` belongs to, as [first, last]. Its round
// is counted from the nearest shown message before it that stands for a server message: past
// one server question for each shown question between the two (whose own rows were not
// found), up to the next question. With no such message before it, only the newest shown reply
// has a round here, the page's newest (the round in flight when the page was asked for).
std::optional<std::pair<qsizetype, qsizetype>> tailRoundOf(const QList<Item>& shown,
                                                           const QList<Item>& server,
                                                           const std::vector<qsizetype>& matches,
                                                           qsizetype x) {
  qsizetype questions = 0;
  qsizetype anchor = x - 1;
  for (; anchor >= 0 && matches[anchor] == tailNoMatch; --anchor)
    if (shown[anchor].isUser) ++questions;
  qsizetype first = 0;
  if (anchor >= 0) {
    first = matches[anchor] + 1;
    for (; questions > 0 && first < server.size(); ++first)
      if (server[first].isUser) --questions;
    if (questions > 0) return std::nullopt;
  } else {
    if (x != shown.size() - 1) return std::nullopt;
    first = server.size();
    while (first > 0 && !server[first - 1].isUser) --first;
  }
  qsizetype last = first;
  while (last < server.size() && !server[last].isUser) ++last;
  if (last == first) return std::nullopt;
  return std::pair{first, last - 1};
}

// A settled shown message with text is the first server message of its role and text after
// the newest one matched before it, and not after the oldest one matched after it: at it only
// when the later one is that message by its id (a copy of it), before it when the later one was
// only guessed to be it, so a question asked twice here (asked again after its round failed or
// was stopped) stays two messages and the row goes to the one its answer names. A reply that does
// not know its server id (its "done" named none) is paired only within its own round: a reply of
// the same text in another round is another message, and taking its row left the reply's own
// row to show twice.
int tailMatchByText(const QList<Item>& shown, const QList<Item>& server, qsizetype from,
                    const std::vector<bool>& byId, std::vector<qsizetype>& matches) {
  int paired = 0;
  std::vector<std::optional<QString>> serverTexts(server.size());
  std::vector<qsizetype> leastAfter(shown.size() + 1, server.size() - 1);
  for (qsizetype x = shown.size() - 1; x >= 0; --x)
    leastAfter[x] = matches[x] == tailNoMatch
                        ? leastAfter[x + 1]
                        : std::min(leastAfter[x + 1], byId[x] ? matches[x] : matches[x] - 1);
  qsizetype greatestBefore = tailNoMatch;
  for (qsizetype x = 0; x < shown.size(); ++x) {
    const Item& item = shown[x];
    if (x >= from && matches[x] == tailNoMatch && !item.isStreaming) {
      const QString text = item.text.trimmed();
      qsizetype begin = greatestBefore + 1;
      qsizetype end = leastAfter[x + 1];
      if (!item.isUser && !tailKnowsServerId(item)) {
        const auto round = tailRoundOf(shown, server, matches, x);
        begin = round ? std::max(begin, round->first) : server.size();
        end = round ? std::min(end, round->second) : tailNoMatch;
      }
      for (qsizetype s = begin; !text.isEmpty() && s <= end; ++s) {
        if (server[s].isUser != item.isUser) continue;
        if (!serverTexts[s]) serverTexts[s] = server[s].text.trimmed();
        if (*serverTexts[s] == text) {
          matches[x] = s;
          ++paired;
          break;
        }
      }
    }
    greatestBefore = std::max(greatestBefore, matches[x]);
  }
  return paired;
}

// Of the shown items on one server message, the one carrying the server's id as its own
// stays, else the first that knows it as its server id, else the first; the others are
// duplicates. A guess never puts out a message that its id places there.
QList<qsizetype> tailDuplicates(const QList<Item>& shown, const QList<Item>& server,
                                const std::vector<qsizetype>& matches) {
  std::vector<qsizetype> first(server.size(), tailNoMatch);
  std::vector<qsizetype> firstWithId(server.size(), tailNoMatch);
  std::vector<qsizetype> firstWithServerId(server.size(), tailNoMatch);
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const qsizetype s = matches[l];
    if (s == tailNoMatch) continue;
    if (first[s] == tailNoMatch) first[s] = l;
    if (firstWithId[s] == tailNoMatch && shown[l].id == server[s].id) firstWithId[s] = l;
    if (firstWithServerId[s] == tailNoMatch && shown[l].serverMsgId == server[s].id)
      firstWithServerId[s] = l;
  }
  QList<qsizetype> duplicates;
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const qsizetype s = matches[l];
    if (s == tailNoMatch) continue;
    const qsizetype kept = firstWithId[s] != tailNoMatch         ? firstWithId[s]
                           : firstWithServerId[s] != tailNoMatch ? firstWithServerId[s]
                                                                 : first[s];
    if (l != kept) duplicates.append(l);
  }
  return duplicates;
}

}  // namespace

Reconciliation reconcile(const QList<Item>& shown, const QList<Item>& server) {
  std::vector<qsizetype> matches(shown.size(), tailNoMatch);
  tailMatchByIds(shown, tailIndexOfIds(server), matches);
  std::vector<bool> byId(shown.size());
  for (qsizetype l = 0; l < shown.size(); ++l) byId[l] = matches[l] != tailNoMatch;
  const qsizetype guessable = tailFirstGuessable(shown, matches);
  Reconciliation answer;
  answer.pairedCount = tailPairUserBubbles(shown, server, guessable, matches);
  answer.pairedCount += tailMatchByText(shown, server, guessable, byId, matches);

  std::vector<bool> matched(server.size(), false);
  answer.matches.reserve(shown.size());
  for (const qsizetype s : matches) {
    answer.matches.append(s == tailNoMatch ? std::nullopt : std::optional<qsizetype>(s));
    if (s != tailNoMatch) matched[s] = true;
  }
  for (qsizetype s = 0; s < server.size(); ++s) {
    if (!matched[s]) answer.newServerIndices.append(s);
  }
  answer.dropLocalIndices = tailDuplicates(shown, server, matches);
  return answer;
}

QList<Item> itemsOf(const QList<ChatMessage>& messages) {
  QList<Item> items;
  items.reserve(messages.size());
  for (const ChatMessage& message : messages)
    items.append({.id = message.id,
                  .serverMsgId = message.serverMsgId,
                  .isUser = message.role == ChatMessage::Role::user,
                  .text = message.text,
                  .isStreaming = message.isStreaming});
  return items;
}

}  // namespace MessageTailReconciler
