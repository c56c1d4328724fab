// A local run that held changes for the user gives the round's reply their card: one card per
// run's store right after the call's own step, whatever the reply repeats, none for a reply
// whose held changes do not read, and the card kept wherever the reply is kept (the session's
// file, the book of rounds that lays it back over the service's history).
#include "LocalCallRoundTestBed.h"
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ContentBlockRecord.h"
#include "chat/engine/HeldChangesData.h"
#include "chat/engine/LocalToolOutcome.h"
#include "chat/engine/MessageRecord.h"
#include "chat/engine/SessionCacheStore.h"

#include <QFile>

namespace {

const QString kHeldStore = QStringLiteral("0123456789abcdef0123456789abcdef");

QJsonObject heldObject(const QString& id) {
  return {{"id", id},
          {"title", "这些改动会在你以后运行程序时自动执行，已暂缓"},
          {"changes", QJsonArray{QJsonObject{{"path", "/work/notes/bin/tool.sh"},
                                             {"change", "修改"},
                                             {"kind", "你的程序"},
                                             {"why", "以后运行时会执行"}}}}};
}

QByteArray heldReplyWith(const QJsonValue& held) {
  QJsonObject reply{{"ok", true}, {"exit_code", 0}, {"stdout", "done"}, {"notice", "已暂缓"}};
  if (!held.isUndefined()) reply.insert("held_changes", held);
  return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The held-changes cards of `blocks`, by store id, in order.
QStringList heldStoresOf(const QList<ContentBlock>& blocks) {
  QStringList ids;
  for (const ContentBlock& block : blocks)
    if (block.heldChanges) ids.append(block.heldChanges->id);
  return ids;
}

// The kinds of `blocks` in order: "tool", "held", "text".
QStringList heldBlockKinds(const QList<ContentBlock>& blocks) {
  QStringList kinds;
  for (const ContentBlock& block : blocks)
    kinds.append(block.heldChanges ? QStringLiteral("held")
                 : block.toolStep  ? QStringLiteral("tool")
                                   : QStringLiteral("text"));
  return kinds;
}

// Rounds whose shell calls run in the conversation's folder, /work/notes.
class HeldChangesReplyTest : public LocalCallRoundTestBed {
 protected:
  void startRound(const QString& sessionId) {
    LocalCallRoundTestBed::startRound(sessionId, QStringLiteral("/work/notes"),
                                      QStringLiteral("装一下"));
  }

  void runShell(const QString& toolId, const QJsonObject& input) {
    runCall(toolId, QStringLiteral("shell_exec"), input);
  }

  void finishRound() {
    event({{"type", "chunk"}, {"content", "装好了。"}});
    event({{"type", "done"}, {"msg_id", "srv-1"}});
    steps.advance(ChatEngineTimings::publishDelay);
  }

  // The reply as the session's file on disk holds it.
  ChatMessage storedReply() const {
    EXPECT_TRUE(engine->cacheStore().waitForIdle(10'000));
    QFile file(engine->cacheStore().messagesFile(session));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const MessageRecord& record :
         MessageRecord::listFromJson(file.readAll()).value_or(QList<MessageRecord>())) {
      if (record.id != reply) continue;
      ChatMessage message;
      message.id = record.id;
      message.contentBlocks =
          ContentBlockRecord::listFromJson(record.blocks.value_or(QJsonArray()), record.text);
      return message;
    }
    return {};
  }

  const QJsonObject install{{"action", "shell_exec"}, {"command", "make install"}};
};

TEST_F(HeldChangesReplyTest, AReplyThatHeldChangesGetsTheirCardAndOneThatDoesNotReadGetsNone) {
  QJsonObject noId = heldObject(kHeldStore);
  noId.remove("id");
  QJsonObject noChanges = heldObject(kHeldStore);
  noChanges.insert("changes", QJsonArray{QJsonObject{{"change", "修改"}}});
  QJsonObject numberId = heldObject(kHeldStore);
  numberId.insert("id", 12345);
  struct Case {
    const char* name;
    QJsonValue held;  // undefined: no held_changes at all
    bool card;
  };
  const QList<Case> cases = {
      {"held", heldObject(kHeldStore), true},
      {"nothing held", QJsonValue(QJsonValue::Undefined), false},
      {"no id", noId, false},
      {"an id of another form", heldObject(QStringLiteral("../../etc")), false},
      {"an id in capitals", heldObject(kHeldStore.toUpper()), false},
      {"an id too short", heldObject(kHeldStore.left(31)), false},
      {"a number for an id", numberId, false},
      {"no change with a path", noChanges, false},
      {"not an object", QJsonValue(QStringLiteral("held")), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startRound(QStringLiteral("s%1").arg(++n));
    dispatcher->reply = heldReplyWith(c.held);
    runShell(QStringLiteral("tool-1"), install);
    const ChatMessage shown = shownReply();
    // The call's step reads as the run came to, card or not.
    ASSERT_FALSE(shown.contentBlocks.isEmpty());
    EXPECT_EQ(shown.contentBlocks.constFirst().toolStep->status, StepStatus::completed);
    EXPECT_EQ(shown.contentBlocks.constFirst().toolStep->toolResult.value_or(QString()),
              QString::fromUtf8(dispatcher->reply));
    EXPECT_EQ(heldBlockKinds(shown.contentBlocks),
              c.card ? (QStringList{"tool", "held"}) : QStringList{"tool"});
    finishRound();
    const ChatMessage settled = shownReply();
    EXPECT_EQ(heldBlockKinds(settled.contentBlocks),
              c.card ? (QStringList{"tool", "held", "text"}) : (QStringList{"tool", "text"}));
    EXPECT_EQ(heldBlockKinds(storedReply().contentBlocks), heldBlockKinds(settled.contentBlocks))
        << "the session's file keeps the card";
    if (!c.card) continue;
    const ContentBlock& card = settled.contentBlocks.at(1);
    EXPECT_EQ(card.type, ContentBlockType::heldChanges);
    EXPECT_EQ(card.cardSessionId, session);
    EXPECT_TRUE(card.heldChanges == HeldChangesData::fromJson(heldObject(kHeldStore)));
    EXPECT_EQ(card.heldChanges->changes.constFirst().kind, QStringLiteral("你的程序"));
    EXPECT_TRUE(storedReply().contentBlocks.at(1).heldChanges == card.heldChanges);
  }
}

TEST_F(HeldChangesReplyTest, TheSameStoreGivesTheReplyOneCardHoweverOftenItComes) {
  startRound(QStringLiteral("s-twice"));
  dispatcher->reply = heldReplyWith(heldObject(kHeldStore));
  runShell(QStringLiteral("tool-1"), install);
  // The service pushes the same call again, and a second call names the same store.
  invoke(QStringLiteral("req-again"), QStringLiteral("shell_exec"), install);
  runShell(QStringLiteral("tool-2"), QJsonObject{{"action", "shell_exec"}, {"command", "make"}});
  steps.advance(ChatEngineTimings::publishDelay);
  EXPECT_EQ(heldStoresOf(shownReply().contentBlocks), QStringList{kHeldStore});

  // A second store of the round has a card of its own, after its call.
  const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
  dispatcher->reply = heldReplyWith(heldObject(other));
  runShell(QStringLiteral("tool-3"), QJsonObject{{"action", "shell_exec"}, {"command", "ln"}});
  finishRound();
  const ChatMessage settled = shownReply();
  EXPECT_EQ(heldStoresOf(settled.contentBlocks), (QStringList{kHeldStore, other}));
  EXPECT_EQ(heldBlockKinds(settled.contentBlocks),
            (QStringList{"tool", "held", "tool", "tool", "held", "text"}));

  // The service's history of the round carries no card: the book lays each back once, however
  // often the page is applied.
  ChatMessage row = ChatMessage::make(QStringLiteral("srv-1"), ChatMessage::Role::assistant,
                                      QStringLiteral("装好了。"), false);
  row.serverMsgId = QStringLiteral("srv-1");
  row.contentBlocks = {ContentBlock::makeText(QStringLiteral("装好了。"))};
  for (int page = 0; page < 2; ++page) {
    const QList<ChatMessage> shown = page == 0 ? QList<ChatMessage>{row} : engine->messages();
    engine->appendHistoryPage({.messages = shown});
    ASSERT_EQ(engine->messages().size(), 1);
    EXPECT_EQ(heldStoresOf(engine->messages().constFirst().contentBlocks),
              (QStringList{kHeldStore, other}));
  }
  // And a local copy laid over the history's row keeps its cards once.
  ChatMessage merged = row;
  CardOutcomes::keepLocalCards(settled, merged);
  CardOutcomes::keepLocalCards(settled, merged);
  EXPECT_EQ(heldStoresOf(merged.contentBlocks), (QStringList{kHeldStore, other}));
}

// The block's stored form reads back as it was; a stored card whose store id does not read is
// dropped rather than shown.
TEST(HeldChangesRecord, TheBlockReadsBackAndADamagedOneIsDropped) {
  ContentBlock block =
      ContentBlock::makeHeldChanges(*HeldChangesData::fromJson(heldObject(kHeldStore)));
  block.cardSessionId = QStringLiteral("s1");
  block.cardMessageId = QStringLiteral("m1");
  const QJsonObject json = ContentBlockRecord::toJson(block);
  EXPECT_TRUE(ContentBlockRecord::fromJson(json) == block);
  EXPECT_EQ(CardOutcomes::keyOf(block), CardOutcomes::heldChangesKey(kHeldStore));

  QJsonObject damaged = json;
  QJsonObject held = damaged.value("heldChanges").toObject();
  held.insert("id", "not-a-store");
  damaged.insert("heldChanges", held);
  EXPECT_FALSE(ContentBlockRecord::fromJson(damaged).has_value());
  EXPECT_EQ(ContentBlockRecord::listFromJson(QJsonArray{damaged, json}).size(), 1);

  // A reply that names no title still gets the card's.
  QJsonObject untitled = heldObject(kHeldStore);
  untitled.remove("title");
  EXPECT_EQ(HeldChangesData::fromJson(untitled)->title, HeldChangesData::defaultTitle());
  EXPECT_EQ(LocalToolOutcome::fromReply(QString::fromUtf8(heldReplyWith(heldObject(kHeldStore))))
                .heldChanges->id,
            kHeldStore);
  EXPECT_FALSE(LocalToolOutcome::fromReply(QStringLiteral("held_changes")).heldChanges);
}

}  // namespace
