#include "chat/engine/SeenRoundEnds.h"

#include "chat/engine/MessageTailReconciler.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using Messages = QList<ChatMessage>;

bool seenIsUser(const ChatMessage& message) {
  return message.role == ChatMessage::Role::user;
}

bool seenKeepsSomething(const ChatMessage& message) {
  return !seenIsUser(message) && (SeenRoundEnds::endedUnfinished(message) || message.resends > 0);
}

// The reply's question: the user message right before it.
std::optional<qsizetype> seenQuestionOf(const Messages& seen, qsizetype reply) {
  if (reply > 0 && seenIsUser(seen.at(reply - 1))) return reply - 1;
  return std::nullopt;
}

// Past the round whose question is the row `question`: its one answer right after it.
qsizetype seenRoundEnd(const Messages& rows, qsizetype question) {
  return question + 1 < rows.size() && !seenIsUser(rows.at(question + 1)) ? question + 2
                                                                          : question + 1;
}

// The question row of the round that ends right before `at`.
std::optional<qsizetype> seenRoundBefore(const Messages& rows, qsizetype at) {
  qsizetype question = at - 1;
  if (question >= 0 && !seenIsUser(rows.at(question))) --question;
  if (question >= 0 && seenIsUser(rows.at(question))) return question;
  return std::nullopt;
}

// Which row each seen message is, as the tail reconciler lines them up, and the seen message
// each row is (the first).
struct SeenPairing {
  QList<std::optional<qsizetype>> rowOf;
  std::vector<qsizetype> seenOf;

  SeenPairing(const Messages& seen, const Messages& rows) : seenOf(rows.size(), -1) {
    const MessageTailReconciler::Reconciliation answer = MessageTailReconciler::reconcile(
        MessageTailReconciler::itemsOf(seen), MessageTailReconciler::itemsOf(rows));
    rowOf = answer.matches;
    for (qsizetype l = 0; l < rowOf.size(); ++l)
      if (const std::optional<qsizetype> row = rowOf.at(l); row && seenOf[*row] < 0)
        seenOf[*row] = l;
  }
  bool held(qsizetype row, std::initializer_list<std::optional<qsizetype>> except) const {
    const qsizetype by = seenOf[row];
    if (by < 0) return false;
    return std::none_of(except.begin(), except.end(),
                        [by](const std::optional<qsizetype>& own) { return own == by; });
  }
};

// The question row of the seen round `question`/`reply` among the rows: the question's own,
// else the one right before the reply's.
std::optional<qsizetype> seenQuestionRow(const Messages& rows, const SeenPairing& pairing,
                                         std::optional<qsizetype> question, qsizetype reply) {
  if (question)
    if (const std::optional<qsizetype> row = pairing.rowOf.at(*question);
        row && seenIsUser(rows.at(*row)))
      return row;
  const std::optional<qsizetype> answer = pairing.rowOf.at(reply);
  if (answer && *answer > 0 && !seenIsUser(rows.at(*answer)) && seenIsUser(rows.at(*answer - 1)))
    return *answer - 1;
  return std::nullopt;
}

// The row the seen reply is: its own, else the answer right after its question's row when no
// other seen message is that answer.
std::optional<qsizetype> seenReplyRow(const Messages& rows, const SeenPairing& pairing,
                                      std::optional<qsizetype> question, qsizetype reply) {
  if (const std::optional<qsizetype> row = pairing.rowOf.at(reply);
      row && !seenIsUser(rows.at(*row)))
    return row;
  const std::optional<qsizetype> asked = seenQuestionRow(rows, pairing, question, reply);
  if (!asked || *asked + 1 >= rows.size()) return std::nullopt;
  const qsizetype answer = *asked + 1;
  if (seenIsUser(rows.at(answer)) || pairing.held(answer, {question, reply})) return std::nullopt;
  return answer;
}

// Where a seen round the rows lack goes: before the row of the next seen message they hold,
// else after the round of the last one before it, else at the end when nothing older follows
// the rows; none when it is older than the rows.
std::optional<qsizetype> seenPlaceOf(const Messages& seen, const Messages& rows,
                                     const SeenPairing& pairing, qsizetype first, qsizetype last,
                                     bool rowsReachTheStart) {
  for (qsizetype l = last + 1; l < seen.size(); ++l) {
    const std::optional<qsizetype> row = pairing.rowOf.at(l);
    if (!row) continue;
    if (!seenIsUser(rows.at(*row)) && *row > 0 && seenIsUser(rows.at(*row - 1))) return *row - 1;
    return row;
  }
  for (qsizetype l = first - 1; l >= 0; --l) {
    const std::optional<qsizetype> row = pairing.rowOf.at(l);
    if (!row) continue;
    return seenIsUser(rows.at(*row)) ? seenRoundEnd(rows, *row) : *row + 1;
  }
  if (rowsReachTheStart || rows.isEmpty()) return rows.size();
  return std::nullopt;
}

}  // namespace

bool SeenRoundEnds::endedUnfinished(const ChatMessage& message) {
  return message.role == ChatMessage::Role::assistant && !message.isStreaming &&
         (message.failure || message.stopped || message.truncated);
}

bool SeenRoundEnds::rowFinishes(const ChatMessage& seen, const ChatMessage& row) {
  const QString got = seen.failure && seen.text == *seen.failure ? QString() : seen.text;
  return row.text.trimmed().size() > got.trimmed().size();
}

QList<ChatMessage> SeenRoundEnds::withoutEarlierAttempts(const QList<ChatMessage>& seen,
                                                         const QList<ChatMessage>& rows) {
  const bool resent = std::any_of(seen.cbegin(), seen.cend(), [](const ChatMessage& message) {
    return !seenIsUser(message) && message.resends > 0;
  });
  if (!resent || rows.isEmpty()) return rows;
  const SeenPairing pairing(seen, rows);
  const bool rowsHoldNone =
      std::none_of(pairing.rowOf.cbegin(), pairing.rowOf.cend(),
                   [](const std::optional<qsizetype>& row) { return row.has_value(); });
  const auto firstQuestion = std::find_if(seen.cbegin(), seen.cend(), seenIsUser) - seen.cbegin();
  std::vector<bool> leave(rows.size(), false);
  for (qsizetype r = 0; r < seen.size(); ++r) {
    const ChatMessage& reply = seen.at(r);
    if (seenIsUser(reply) || reply.resends <= 0) continue;
    const std::optional<qsizetype> question = seenQuestionOf(seen, r);
    if (!question) continue;
    const QString asked = seen.at(*question).text.trimmed();
    if (asked.isEmpty()) continue;
    // A round of the rows that may be an attempt: the question asked again, neither row of it
    // another seen message's nor left out already.
    const auto attempt = [&](qsizetype start) {
      if (!seenIsUser(rows.at(start)) || rows.at(start).text.trimmed() != asked) return false;
      for (qsizetype row = start; row < seenRoundEnd(rows, start); ++row)
        if (leave[row] || pairing.held(row, {question, r})) return false;
      return true;
    };
    const auto leaveRound = [&](qsizetype start) {
      for (qsizetype row = start; row < seenRoundEnd(rows, start); ++row) leave[row] = true;
    };
    const std::optional<qsizetype> asRow = seenQuestionRow(rows, pairing, question, r);
    if (asRow && attempt(*asRow)) {
      // The attempts lie side by side; the round held here is the last of them.
      QList<qsizetype> run{*asRow};
      for (std::optional<qsizetype> before = seenRoundBefore(rows, *asRow);
           before && run.size() <= reply.resends && attempt(*before);
           before = seenRoundBefore(rows, *before))
        run.prepend(*before);
      for (qsizetype after = seenRoundEnd(rows, run.constLast());
           after < rows.size() && run.size() <= reply.resends && attempt(after);
           after = seenRoundEnd(rows, after))
        run.append(after);
      for (qsizetype i = 0; i + 1 < run.size(); ++i) leaveRound(run.at(i));
    } else if (!asRow && rowsHoldNone && *question == firstQuestion) {
      // The rows are older than everything seen: their last rounds before it are its attempts.
      int left = 0;
      for (std::optional<qsizetype> before = seenRoundBefore(rows, rows.size());
           before && left < reply.resends && attempt(*before);
           before = seenRoundBefore(rows, *before), ++left)
        leaveRound(*before);
    }
  }
  Messages kept;
  kept.reserve(rows.size());
  for (qsizetype row = 0; row < rows.size(); ++row)
    if (!leave[row]) kept.append(rows.at(row));
  return kept;
}

QList<ChatMessage> SeenRoundEnds::layOver(const QList<ChatMessage>& seen,
                                          const QList<ChatMessage>& rows, bool rowsReachTheStart) {
  Messages laid = withoutEarlierAttempts(seen, rows);
  if (std::none_of(seen.cbegin(), seen.cend(), seenKeepsSomething)) return laid;
  const SeenPairing pairing(seen, laid);
  std::vector<bool> taken(laid.size(), false);
  struct Kept {
    qsizetype before;
    qsizetype order;
    Messages messages;
  };
  QList<Kept> kept;
  for (qsizetype r = 0; r < seen.size(); ++r) {
    const ChatMessage& reply = seen.at(r);
    if (!seenKeepsSomething(reply)) continue;
    const std::optional<qsizetype> question = seenQuestionOf(seen, r);
    const std::optional<qsizetype> row = seenReplyRow(laid, pairing, question, r);
    if (row && !taken[*row]) {
      taken[*row] = true;
      ChatMessage& target = laid[*row];
      const int resends = std::max(target.resends, reply.resends);
      if (endedUnfinished(reply) && !rowFinishes(reply, target)) {
        ChatMessage seenReply = reply;
        seenReply.serverMsgId = target.id;
        if (!seenReply.model) seenReply.model = target.model;
        target = seenReply;
      }
      target.resends = resends;
      continue;
    }
    if (row || !endedUnfinished(reply)) continue;
    // The rows lack the reply: after its question's row, or, lacking that too, the round at
    // its place.
    const std::optional<qsizetype> asked = seenQuestionRow(laid, pairing, question, r);
    if (asked) {
      kept.append({*asked + 1, r, {reply}});
      continue;
    }
    const qsizetype first = question.value_or(r);
    const std::optional<qsizetype> place =
        seenPlaceOf(seen, laid, pairing, first, r, rowsReachTheStart);
    if (!place) continue;
    Messages round;
    if (question) round.append(seen.at(*question));
    round.append(reply);
    kept.append({*place, r, round});
  }
  // From the back, so that the places still ahead keep pointing at the same rows.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.before != b.before ? a.before > b.before : a.order > b.order;
  });
  for (const Kept& round : std::as_const(kept))
    for (qsizetype i = round.messages.size() - 1; i >= 0; --i)
      laid.insert(round.before, round.messages.at(i));
  return laid;
}
