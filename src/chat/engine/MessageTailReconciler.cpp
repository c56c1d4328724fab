#include "chat/engine/MessageTailReconciler.h"

#include <QHash>

#include <algorithm>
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

// A user bubble the server has not confirmed yet, right before an answer that it has: the
// bubble is the server's user message right before that answer, unless something shown
// earlier already stands at or after that message.
int tailPairUserBubbles(const QList<Item>& shown, const QList<Item>& server,
                        std::vector<qsizetype>& matches) {
  int paired = 0;
  qsizetype greatestBefore = tailNoMatch;
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const Item& item = shown[l];
    if (matches[l] == tailNoMatch && item.isUser && !item.isStreaming && l + 1 < shown.size() &&
        !shown[l + 1].isUser) {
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

// A settled shown message with text is the first server message of its role and text after
// the newest one matched before it.
int tailMatchByText(const QList<Item>& shown, const QList<Item>& server,
                    std::vector<qsizetype>& matches) {
  int paired = 0;
  std::vector<std::optional<QString>> serverTexts(server.size());
  qsizetype greatestBefore = tailNoMatch;
  for (qsizetype x = 0; x < shown.size(); ++x) {
    const Item& item = shown[x];
    if (matches[x] == tailNoMatch && !item.isStreaming) {
      const QString text = item.text.trimmed();
      for (qsizetype s = greatestBefore + 1; !text.isEmpty() && s < server.size(); ++s) {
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

// Of the shown items on one server message, the one carrying the server's id stays (else
// the first); the others are duplicates.
QList<qsizetype> tailDuplicates(const QList<Item>& shown, const QList<Item>& server,
                                const std::vector<qsizetype>& matches) {
  std::vector<qsizetype> first(server.size(), tailNoMatch);
  std::vector<qsizetype> firstWithId(server.size(), tailNoMatch);
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const qsizetype s = matches[l];
    if (s == tailNoMatch) continue;
    if (first[s] == tailNoMatch) first[s] = l;
    if (firstWithId[s] == tailNoMatch && shown[l].id == server[s].id) firstWithId[s] = l;
  }
  QList<qsizetype> duplicates;
  for (qsizetype l = 0; l < shown.size(); ++l) {
    const qsizetype s = matches[l];
    if (s == tailNoMatch) continue;
    const qsizetype kept = firstWithId[s] != tailNoMatch ? firstWithId[s] : first[s];
    if (l != kept) duplicates.append(l);
  }
  return duplicates;
}

}  // namespace

Reconciliation reconcile(const QList<Item>& shown, const QList<Item>& server) {
  std::vector<qsizetype> matches(shown.size(), tailNoMatch);
  tailMatchByIds(shown, tailIndexOfIds(server), matches);
  Reconciliation answer;
  answer.pairedCount = tailPairUserBubbles(shown, server, matches);
  answer.pairedCount += tailMatchByText(shown, server, matches);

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

}  // namespace MessageTailReconciler
