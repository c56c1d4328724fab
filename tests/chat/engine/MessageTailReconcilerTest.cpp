#include "chat/engine/MessageTailReconciler.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failures: the four values of an answer on one line (found by argument lookup, so in
// the answer's namespace).
namespace MessageTailReconciler {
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
}  // namespace MessageTailReconciler

namespace {

using TailItem = MessageTailReconciler::Item;
using TailAnswer = MessageTailReconciler::Reconciliation;

constexpr std::nullopt_t tailNone = std::nullopt;

TailItem tailUser(const QString& id, const QString& text = QStringLiteral("问")) {
  return TailItem{id, std::nullopt, true, text, false};
}

TailItem tailAssistant(const QString& id, const QString& text = QStringLiteral("答")) {
  return TailItem{id, std::nullopt, false, text, false};
}

// A shown message that knows its server id.
TailItem tailConfirmed(TailItem item, const QString& serverMsgId) {
  item.serverMsgId = serverMsgId;
  return item;
}

TailItem tailStreaming(TailItem item) {
  item.isStreaming = true;
  return item;
}

// One page of the server: two finished turns.
const QList<TailItem> kTailTwoTurns = {
    tailUser("s-u1", "你好"), tailAssistant("s-a1", "你好！有什么可以帮你？"),
    tailUser("s-u2", "写一首诗"), tailAssistant("s-a2", "床前明月光")};

TEST(MessageTailReconciler, LinesUpShownMessagesWithTheServerPage) {
  const struct {
    const char* name;
    QList<TailItem> shown;
    QList<TailItem> server;
    TailAnswer expected;
  } cases[] = {
      {"nothing shown", {}, kTailTwoTurns, {{}, {0, 1, 2, 3}, {}, 0}},
      {"empty server page",
       {tailUser("l-1"), tailAssistant("l-2")},
       {},
       {{tailNone, tailNone}, {}, {}, 0}},
      {"both empty", {}, {}, {{}, {}, {}, 0}},
      {"all by id", kTailTwoTurns, kTailTwoTurns, {{0, 1, 2, 3}, {}, {}, 0}},
      {"newer server messages are new",
       {tailUser("s-u1"), tailAssistant("s-a1")},
       kTailTwoTurns,
       {{0, 1}, {2, 3}, {}, 0}},
      {"unconfirmed user bubble paired with the answer's user message",
       {tailUser("s-u1"), tailAssistant("s-a1"), tailUser("l-u", "写一首诗（附图）"),
        tailConfirmed(tailAssistant("l-a", "床前"), "s-a2")},
       kTailTwoTurns,
       {{0, 1, 2, 3}, {}, {}, 1}},
      {"answer carrying the server id as its own id",
       {tailUser("l-u", "另一段文字"), tailAssistant("s-a1")},
       kTailTwoTurns,
       {{0, 1}, {2, 3}, {}, 1}},
      {"no pairing when an earlier message matches that user message",
       {tailUser("s-u2"), tailUser("l-u", "别的"), tailConfirmed(tailAssistant("l-a"), "s-a2")},
       kTailTwoTurns,
       {{2, tailNone, 3}, {0, 1}, {}, 0}},
      {"no pairing when an earlier message matches a later server message",
       {tailAssistant("s-a2"), tailUser("l-u", "别的"),
        tailConfirmed(tailAssistant("l-a"), "s-a1")},
       kTailTwoTurns,
       {{3, tailNone, 1}, {0, 2}, {}, 0}},
      {"no pairing when the server message before the answer is the assistant's",
       {tailUser("l-u", "别的"), tailAssistant("s-a2")},
       {tailUser("s-u1"), tailAssistant("s-a1"), tailAssistant("s-a2")},
       {{tailNone, 2}, {0, 1}, {}, 0}},
      {"no pairing with the first server message as the answer",
       {tailUser("l-u", "别的"), tailAssistant("s-a1")},
       {tailAssistant("s-a1"), tailUser("s-u2")},
       {{tailNone, 0}, {1}, {}, 0}},
      {"no pairing of a streaming user bubble",
       {tailStreaming(tailUser("l-u", "别的")), tailAssistant("s-a2")},
       kTailTwoTurns,
       {{tailNone, 3}, {0, 1, 2}, {}, 0}},
      {"a pairing counts for the next pairing of the same pass",
       {tailUser("l-u1", "甲"), tailConfirmed(tailAssistant("l-a1"), "s-a2"),
        tailUser("l-u2", "乙"), tailConfirmed(tailAssistant("l-a2"), "s-a2")},
       kTailTwoTurns,
       {{2, 3, tailNone, 3}, {0, 1}, {3}, 1}},
      {"server id of a shown message",
       {tailConfirmed(tailAssistant("l-9", "不同"), "s-a1")},
       kTailTwoTurns,
       {{1}, {0, 2, 3}, {}, 0}},
      {"empty server id is no id",
       {tailConfirmed(tailAssistant("l-9", "不同"), "")},
       {tailAssistant("", "x")},
       {{tailNone}, {0}, {}, 0}},
      {"own id wins over the server id",
       {tailConfirmed(tailUser("s-u2", "不同"), "s-u1")},
       kTailTwoTurns,
       {{2}, {0, 1, 3}, {}, 0}},
      {"by text, trimmed, of the same role",
       {tailUser("l-1", "  你好\n"), tailAssistant("l-2", "\n你好！有什么可以帮你？ ")},
       kTailTwoTurns,
       {{0, 1}, {2, 3}, {}, 2}},
      {"text never matches the other role",
       {tailAssistant("l-1", "你好")},
       kTailTwoTurns,
       {{tailNone}, {0, 1, 2, 3}, {}, 0}},
      {"streaming assistant is never matched by text",
       {tailUser("s-u1"), tailStreaming(tailAssistant("l-a", "你好！有什么可以帮你？"))},
       kTailTwoTurns,
       {{0, tailNone}, {1, 2, 3}, {}, 0}},
      {"blank text is never matched",
       {tailUser("l-1", "   "), tailAssistant("l-2", " \n\t ")},
       {tailUser("s-1", "   "), tailAssistant("s-2", " \n\t ")},
       {{tailNone, tailNone}, {0, 1}, {}, 0}},
      {"text looks only after the newest earlier match",
       {tailAssistant("s-2"), tailUser("l-1", "ok")},
       {tailUser("s-1", "ok"), tailAssistant("s-2"), tailUser("s-3", "ok")},
       {{1, 2}, {0}, {}, 1}},
      {"nothing after the newest earlier match",
       {tailAssistant("s-2"), tailUser("l-1", "ok")},
       {tailUser("s-1", "ok"), tailAssistant("s-2")},
       {{1, tailNone}, {0}, {}, 0}},
      {"text matches take the first fit",
       {tailUser("l-1", "ok"), tailUser("l-2", "ok")},
       {tailUser("s-1", "ok"), tailUser("s-2", "ok"), tailUser("s-3", "ok")},
       {{0, 1}, {2}, {}, 2}},
      {"two on one message: the one with the server's id stays",
       {tailConfirmed(tailAssistant("l-a"), "s-a1"), tailAssistant("s-a1")},
       kTailTwoTurns,
       {{1, 1}, {0, 2, 3}, {0}, 0}},
      {"two on one message, neither with its id: the later goes",
       {tailConfirmed(tailAssistant("l-a"), "s-a1"), tailConfirmed(tailAssistant("l-b"), "s-a1")},
       kTailTwoTurns,
       {{1, 1}, {0, 2, 3}, {1}, 0}},
      {"text match on a message already matched by id",
       {tailUser("l-1", "你好"), tailUser("s-u1")},
       kTailTwoTurns,
       {{0, 0}, {1, 2, 3}, {0}, 1}},
      {"three on one message",
       {tailConfirmed(tailAssistant("l-a"), "s-a1"), tailConfirmed(tailAssistant("l-b"), "s-a1"),
        tailAssistant("s-a1")},
       kTailTwoTurns,
       {{1, 1, 1}, {0, 2, 3}, {0, 1}, 0}},
      {"same id twice on the server: the first is matched, the second is new",
       {tailAssistant("s-a", "一")},
       {tailAssistant("s-a", "一"), tailAssistant("s-a", "二")},
       {{0}, {1}, {}, 0}},
      // The newest page of a long conversation whose replies repeat one text: a reply older than
      // the page (it knows its own server id, not on the page) is no row of the page.
      {"an older reply of the same text is not the row of a newer one",
       {tailConfirmed(tailAssistant("l-0", "卡片答"), "s-old"), tailUser("l-u1", "问一"),
        tailConfirmed(tailAssistant("l-a1", "卡片答"), "s-a1"), tailUser("l-u2", "问二"),
        tailConfirmed(tailAssistant("l-a2", "卡片答"), "s-a2")},
       {tailUser("s-u1", "问一"), tailAssistant("s-a1", "卡片答"), tailUser("s-u2", "问二"),
        tailAssistant("s-a2", "卡片答")},
       {{tailNone, 0, 1, 2, 3}, {}, {}, 2}},
      {"nothing before an older reply is guessed onto the page",
       {tailUser("l-uo", "继续"), tailConfirmed(tailAssistant("l-ao", "好"), "s-old"),
        tailUser("l-u1", "继续"), tailConfirmed(tailAssistant("l-a1", "好"), "s-a1")},
       {tailUser("s-u1", "继续"), tailAssistant("s-a1", "好")},
       {{tailNone, tailNone, 0, 1}, {}, {}, 1}},
      {"a guess lies no later than what a later message is by its id",
       {tailUser("l-1", "写一首诗"), tailUser("s-u1")},
       kTailTwoTurns,
       {{tailNone, 0}, {1, 2, 3}, {}, 0}},
      {"a guess on a message a later one knows as its server id goes",
       {tailUser("l-1", "你好"), tailConfirmed(tailUser("l-2", "别的"), "s-u1")},
       kTailTwoTurns,
       {{0, 0}, {1, 2, 3}, {0}, 1}},
      // A question asked again here after its round failed or was stopped: the row is the one
      // its answer names, the first question stays a message of its own.
      {"a guess lies before what a later message was guessed to be",
       {tailUser("l-q1", "再问"), tailAssistant("l-a1", "半截"), tailUser("l-q2", "再问"),
        tailConfirmed(tailAssistant("l-a2", "整段"), "s-a2")},
       {tailUser("s-u2", "再问"), tailAssistant("s-a2", "整段")},
       {{tailNone, tailNone, 0, 1}, {}, {}, 1}},
      {"same id twice on the server, the second matched by text",
       {tailAssistant("s-a", "一"), tailAssistant("l-b", "二")},
       {tailAssistant("s-a", "一"), tailAssistant("s-a", "二")},
       {{0, 1}, {}, {}, 1}},
      // Replies whose "done" named no id know no server id: each is paired by its text within
      // its own round only, never with another round's reply of the same text.
      {"a reply without its server id is no row of an earlier round of its text",
       {tailUser("l-u1", "问一"), tailAssistant("l-a1", "好"), tailUser("l-u2", "问二（附图）"),
        tailAssistant("l-a2", "好的")},
       {tailUser("s-u1", "问一"), tailAssistant("s-a1", "好的"), tailUser("s-u2", "问二"),
        tailAssistant("s-a2", "好的")},
       {{0, tailNone, tailNone, 3}, {1, 2}, {}, 2}},
      {"a reply without its server id takes its round's row, not a later round's",
       {tailUser("l-u1", "问一"), tailAssistant("l-a1", "好的")},
       {tailUser("s-u1", "问一"), tailAssistant("s-a1", "好了"), tailUser("s-u2", "问二"),
        tailAssistant("s-a2", "好的")},
       {{0, tailNone}, {1, 2, 3}, {}, 1}},
      {"a reply without its server id after an unfound question is the newest round's",
       {tailUser("l-u", "问二（附图）"), tailAssistant("l-a", "好的")},
       {tailUser("s-u1", "问一"), tailAssistant("s-a1", "好的"), tailUser("s-u2", "问二"),
        tailAssistant("s-a2", "好的")},
       {{tailNone, 3}, {0, 1, 2}, {}, 1}},
      {"a second reply of one round without its server id stays in that round",
       {tailUser("s-u1"), tailAssistant("s-a1"), tailAssistant("l-b", "补充"),
        tailUser("l-u2", "问二"), tailAssistant("l-c", "补充")},
       {tailUser("s-u1", "问一"), tailAssistant("s-a1", "答一"), tailAssistant("s-b", "补充"),
        tailUser("s-u2", "问二"), tailAssistant("s-c", "补充")},
       {{0, 1, 2, 3, 4}, {}, {}, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageTailReconciler::reconcile(c.shown, c.server), c.expected) << c.name;
  }
}

}  // namespace
