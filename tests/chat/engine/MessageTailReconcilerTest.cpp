#include "chat/engine/MessageTailReconciler.h"

#include <gtest/gtest.h>

#include <ostream>

using MessageTailReconciler::Item;
using MessageTailReconciler::Reconciliation;

// Readable failures: the four values of an answer on one line.
void PrintTo(const Reconciliation& answer, std::ostream* out) {
  *out << "matches [";
  for (const std::optional<qsizetype>& match : answer.matches) {
    *out << (match ? std::to_string(*match) : std::string("-")) << ' ';
  }
  *out << "] new [";
  for (const qsizetype index : answer.newServerIndices) *out << index << ' ';
  *out << "] drop [";
  for (const qsizetype index : answer.dropLocalIndices) *out << index << ' ';
  *out << "] paired " << answer.pairedCount;
}

namespace {

constexpr std::nullopt_t none = std::nullopt;

Item user(const QString& id, const QString& text = QStringLiteral("问")) {
  return Item{id, std::nullopt, true, text, false};
}

Item assistant(const QString& id, const QString& text = QStringLiteral("答")) {
  return Item{id, std::nullopt, false, text, false};
}

// A shown message that knows its server id.
Item confirmed(Item item, const QString& serverMsgId) {
  item.serverMsgId = serverMsgId;
  return item;
}

Item streaming(Item item) {
  item.isStreaming = true;
  return item;
}

// One page of the server: two finished turns.
const QList<Item> kTwoTurns = {user("s-u1", "你好"), assistant("s-a1", "你好！有什么可以帮你？"),
                               user("s-u2", "写一首诗"), assistant("s-a2", "床前明月光")};

TEST(MessageTailReconciler, LinesUpShownMessagesWithTheServerPage) {
  const struct {
    const char* name;
    QList<Item> shown;
    QList<Item> server;
    Reconciliation expected;
  } cases[] = {
      {"nothing shown", {}, kTwoTurns, {{}, {0, 1, 2, 3}, {}, 0}},
      {"empty server page", {user("l-1"), assistant("l-2")}, {}, {{none, none}, {}, {}, 0}},
      {"both empty", {}, {}, {{}, {}, {}, 0}},
      {"all by id", kTwoTurns, kTwoTurns, {{0, 1, 2, 3}, {}, {}, 0}},
      {"newer server messages are new",
       {user("s-u1"), assistant("s-a1")},
       kTwoTurns,
       {{0, 1}, {2, 3}, {}, 0}},
      {"unconfirmed user bubble paired with the answer's user message",
       {user("s-u1"), assistant("s-a1"), user("l-u", "写一首诗（附图）"),
        confirmed(assistant("l-a", "床前"), "s-a2")},
       kTwoTurns,
       {{0, 1, 2, 3}, {}, {}, 1}},
      {"answer carrying the server id as its own id",
       {user("l-u", "另一段文字"), assistant("s-a1")},
       kTwoTurns,
       {{0, 1}, {2, 3}, {}, 1}},
      {"no pairing when an earlier message matches that user message",
       {user("s-u2"), user("l-u", "别的"), confirmed(assistant("l-a"), "s-a2")},
       kTwoTurns,
       {{2, none, 3}, {0, 1}, {}, 0}},
      {"no pairing when an earlier message matches a later server message",
       {assistant("s-a2"), user("l-u", "别的"), confirmed(assistant("l-a"), "s-a1")},
       kTwoTurns,
       {{3, none, 1}, {0, 2}, {}, 0}},
      {"no pairing when the server message before the answer is the assistant's",
       {user("l-u", "别的"), assistant("s-a2")},
       {user("s-u1"), assistant("s-a1"), assistant("s-a2")},
       {{none, 2}, {0, 1}, {}, 0}},
      {"no pairing with the first server message as the answer",
       {user("l-u", "别的"), assistant("s-a1")},
       {assistant("s-a1"), user("s-u2")},
       {{none, 0}, {1}, {}, 0}},
      {"no pairing of a streaming user bubble",
       {streaming(user("l-u", "别的")), assistant("s-a2")},
       kTwoTurns,
       {{none, 3}, {0, 1, 2}, {}, 0}},
      {"a pairing counts for the next pairing of the same pass",
       {user("l-u1", "甲"), confirmed(assistant("l-a1"), "s-a2"), user("l-u2", "乙"),
        confirmed(assistant("l-a2"), "s-a2")},
       kTwoTurns,
       {{2, 3, none, 3}, {0, 1}, {3}, 1}},
      {"server id of a shown message",
       {confirmed(assistant("l-9", "不同"), "s-a1")},
       kTwoTurns,
       {{1}, {0, 2, 3}, {}, 0}},
      {"empty server id is no id",
       {confirmed(assistant("l-9", "不同"), "")},
       {assistant("", "x")},
       {{none}, {0}, {}, 0}},
      {"own id wins over the server id",
       {confirmed(user("s-u2", "不同"), "s-u1")},
       kTwoTurns,
       {{2}, {0, 1, 3}, {}, 0}},
      {"by text, trimmed, of the same role",
       {user("l-1", "  你好\n"), assistant("l-2", "\n你好！有什么可以帮你？ ")},
       kTwoTurns,
       {{0, 1}, {2, 3}, {}, 2}},
      {"text never matches the other role",
       {assistant("l-1", "你好")},
       kTwoTurns,
       {{none}, {0, 1, 2, 3}, {}, 0}},
      {"streaming assistant is never matched by text",
       {user("s-u1"), streaming(assistant("l-a", "你好！有什么可以帮你？"))},
       kTwoTurns,
       {{0, none}, {1, 2, 3}, {}, 0}},
      {"blank text is never matched",
       {user("l-1", "   "), assistant("l-2", " \n\t ")},
       {user("s-1", "   "), assistant("s-2", " \n\t ")},
       {{none, none}, {0, 1}, {}, 0}},
      {"text looks only after the newest earlier match",
       {assistant("s-2"), user("l-1", "ok")},
       {user("s-1", "ok"), assistant("s-2"), user("s-3", "ok")},
       {{1, 2}, {0}, {}, 1}},
      {"nothing after the newest earlier match",
       {assistant("s-2"), user("l-1", "ok")},
       {user("s-1", "ok"), assistant("s-2")},
       {{1, none}, {0}, {}, 0}},
      {"text matches take the first fit",
       {user("l-1", "ok"), user("l-2", "ok")},
       {user("s-1", "ok"), user("s-2", "ok"), user("s-3", "ok")},
       {{0, 1}, {2}, {}, 2}},
      {"two on one message: the one with the server's id stays",
       {confirmed(assistant("l-a"), "s-a1"), assistant("s-a1")},
       kTwoTurns,
       {{1, 1}, {0, 2, 3}, {0}, 0}},
      {"two on one message, neither with its id: the later goes",
       {confirmed(assistant("l-a"), "s-a1"), confirmed(assistant("l-b"), "s-a1")},
       kTwoTurns,
       {{1, 1}, {0, 2, 3}, {1}, 0}},
      {"text match on a message already matched by id",
       {user("l-1", "你好"), user("s-u1")},
       kTwoTurns,
       {{0, 0}, {1, 2, 3}, {0}, 1}},
      {"three on one message",
       {confirmed(assistant("l-a"), "s-a1"), confirmed(assistant("l-b"), "s-a1"),
        assistant("s-a1")},
       kTwoTurns,
       {{1, 1, 1}, {0, 2, 3}, {0, 1}, 0}},
      {"same id twice on the server: the first is matched, the second is new",
       {assistant("s-a", "一")},
       {assistant("s-a", "一"), assistant("s-a", "二")},
       {{0}, {1}, {}, 0}},
      {"same id twice on the server, the second matched by text",
       {assistant("s-a", "一"), assistant("l-b", "二")},
       {assistant("s-a", "一"), assistant("s-a", "二")},
       {{0, 1}, {}, {}, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageTailReconciler::reconcile(c.shown, c.server), c.expected) << c.name;
  }
}

}  // namespace
