// The card of a local run's held changes when the conversation comes back from the service's
// history: a step whose result (the app's reply) lists held changes gives the reply that card,
// once per store, and a history that carries no results gets the card back from the book of
// the account's rounds, so it survives a sign-out, once, and for that account alone.
#include "SessionsTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/sessions/HistoryParse.h"

#include <QJsonDocument>

namespace {

const QString kHeldStore = QStringLiteral("0123456789abcdef0123456789abcdef");

QString heldReplyText(const QJsonValue& id) {
  const QJsonObject reply{
      {"ok", true},
      {"exit_code", 0},
      {"held_changes",
       QJsonObject{{"id", id},
                   {"title", "这些改动会在你以后运行程序时自动执行，已暂缓"},
                   {"changes", QJsonArray{QJsonObject{{"path", "/work/notes/.git/hooks/pre-commit"},
                                                      {"change", "新建"},
                                                      {"kind", "git 配置"},
                                                      {"why", "提交时会自动执行"}}}}}},
      {"notice", "已暂缓"}};
  return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QJsonObject heldToolEntry(const QString& toolId, const std::optional<QString>& result) {
  QJsonObject entry{{"type", "tool_call"},
                    {"tool_id", toolId},
                    {"tool_name", "shell_exec"},
                    {"tool_input", QJsonObject{{"action", "shell_exec"}, {"command", "make"}}}};
  if (result) entry.insert("tool_result", *result);
  return entry;
}

QJsonObject heldTextEntry(const QString& text) {
  return {{"type", "text"}, {"content", text}};
}

// The reply's blocks as "text:…", "tool", "held:<store>".
QStringList heldShapes(const ChatMessage& message) {
  QStringList found;
  for (const ContentBlock& block : message.contentBlocks) {
    if (block.heldChanges)
      found << QStringLiteral("held:") + block.heldChanges->id.left(4);
    else if (block.toolStep)
      found << QStringLiteral("tool");
    else
      found << QStringLiteral("text:") + block.text;
  }
  return found;
}

TEST(HeldChangesHistoryParse, AStepsResultThatHeldChangesGivesTheReplyTheirCardOnce) {
  const QString other = QStringLiteral("fedcba9876543210fedcba9876543210");
  struct Case {
    const char* name;
    QJsonArray entries;
    QStringList shapes;
  };
  const QList<Case> cases = {
      {"a call's result",
       {heldToolEntry("t1", heldReplyText(kHeldStore)), heldTextEntry("好了。")},
       {"tool", "held:0123", "text:好了。"}},
      {"a call without its result",
       {heldToolEntry("t1", std::nullopt), heldTextEntry("好了。")},
       {"tool", "text:好了。"}},
      {"a result that names no store",
       {heldToolEntry("t1", heldReplyText("NOT-A-STORE"))},
       {"tool"}},
      {"a result that is no JSON",
       {heldToolEntry("t1", QStringLiteral("held_changes: yes"))},
       {"tool"}},
      {"two calls of one store, then another",
       {heldToolEntry("t1", heldReplyText(kHeldStore)),
        heldToolEntry("t2", heldReplyText(kHeldStore)), heldToolEntry("t3", heldReplyText(other))},
       {"tool", "held:0123", "tool", "tool", "held:fedc"}},
      {"a result entry of its own",
       {heldToolEntry("t1", std::nullopt), QJsonObject{{"type", "tool_result"},
                                                       {"tool_id", "t1"},
                                                       {"tool_result", heldReplyText(kHeldStore)}}},
       {"tool", "held:0123"}},
      {"a call in the middle of a sentence",
       {heldTextEntry("正在安装"), heldToolEntry("t1", heldReplyText(kHeldStore)),
        heldTextEntry("。好了")},
       {"text:正在安装。", "tool", "held:0123", "text:好了"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonArray rows{QJsonObject{{"msg_id", "srv-5"},
                                      {"role", "assistant"},
                                      {"content", ""},
                                      {"thinking_steps", c.entries}}};
    const HistoryPage page =
        HistoryParse::page(rows, QDateTime::currentDateTimeUtc(), QStringLiteral("s1"));
    ASSERT_EQ(page.messages.size(), 1);
    EXPECT_EQ(heldShapes(page.messages.constFirst()), c.shapes);
    for (const ContentBlock& block : page.messages.constFirst().contentBlocks) {
      if (!block.heldChanges) continue;
      EXPECT_TRUE(block.cardFromHistory);
      EXPECT_EQ(block.cardSessionId, QStringLiteral("s1"));
      EXPECT_EQ(block.cardMessageId, QStringLiteral("srv-5"));
      EXPECT_EQ(block.heldChanges->changes.constFirst().kind, QStringLiteral("git 配置"));
    }
  }
}

// The local action server answering every call with the text the test set.
class HeldHistoryDispatcher : public LocalActionDispatcher {
 public:
  QByteArray dispatchAction(const QString&, const QJsonObject&,
                            const NativeFolderBinding&) override {
    return reply.toUtf8();
  }
  QString reply;
};

class HeldChangesHistoryTest : public SessionsTestBed {};

TEST_F(HeldChangesHistoryTest, TheCardComesBackWithTheHistoryOnceAndForTheAccountThatRanIt) {
  const QString sid = QStringLiteral("sess-held-1");
  const QString msgId = QStringLiteral("local-held");
  auto dispatcher = std::make_shared<HeldHistoryDispatcher>();
  dispatcher->reply = heldReplyText(kHeldStore);
  engine->localActions().bind(dispatcher);
  FakeEngineNeighbours::of(*engine).seededSessionFolder =
      [](const QString&) -> std::optional<SessionFolderEntry> {
    return SessionFolderEntry{QString(), QStringLiteral("/work/notes")};
  };
  fake.on("POST", QStringLiteral("/api/native/tool_result"),
          FakeReply::json(QJsonObject{{"ok", true}}));
  EngineDriver::shown(*engine).setCurrentSessionId(sid);
  EngineDriver::shown(*engine).setMessages({});
  ASSERT_TRUE(sendHeldTurn(msgId));
  const QJsonObject input{{"action", "shell_exec"}, {"command", "make"}};
  EngineDriver::streamEvent(*engine,
                            {{"type", "tool_call"},
                             {"tool_id", "tool-7"},
                             {"tool_name", "shell_exec"},
                             {"tool_input", input}},
                            msgId, sid);
  EngineDriver::toolCall(*engine, {{"type", "tool_invoke"},
                                   {"request_id", "req-7"},
                                   {"session_id", sid},
                                   {"tool_name", "shell_exec"},
                                   {"tool_input", input}});
  ASSERT_TRUE(waitUntil([&] {
    return !engine->messages().isEmpty() &&
           heldShapes(engine->messages().constLast()).contains(QStringLiteral("held:0123"));
  }));
  for (const QJsonObject& event :
       {QJsonObject{{"type", "tool_result"}, {"tool_use_id", "tool-7"}, {"content", "ok"}},
        QJsonObject{{"type", "chunk"}, {"content", "装好了。"}},
        QJsonObject{{"type", "done"}, {"msg_id", "srv-31"}}})
    EngineDriver::streamEvent(*engine, event, msgId, sid);
  steps.advance(ChatEngineTimings::publishDelay);
  ASSERT_EQ(heldShapes(engine->messages().constLast()),
            (QStringList{"tool", "held:0123", "text:装好了。"}));

  const auto historyWith = [&](const std::optional<QString>& result) {
    fake.on("GET", QStringLiteral("/api/native/sessions/%1/messages").arg(sid),
            FakeReply::json(QJsonArray{
                QJsonObject{{"msg_id", "srv-31"},
                            {"role", "assistant"},
                            {"content", "装好了。"},
                            {"thinking_steps", QJsonArray{heldToolEntry("tool-7", result),
                                                          heldTextEntry("装好了。")}}},
                QJsonObject{{"msg_id", "srv-30"}, {"role", "user"}, {"content", "帮我看看"}}}));
  };
  const auto reopened = [&](const QString& account) {
    config->setUserUnionId(std::nullopt);
    EngineDriver::reset(*engine);
    drainMainQueue();
    config->setUserUnionId(account);
    EngineDriver::shown(*engine).setCurrentSessionId(sid);
    EngineDriver::shown(*engine).setMessages({});
    service->reloadCurrentMessages();
    EXPECT_TRUE(waitUntil([&] {
      return !engine->messages().isEmpty() && engine->messages().constLast().id == "srv-31";
    }));
    return engine->messages().isEmpty() ? ChatMessage{} : engine->messages().constLast();
  };

  // No results in the history: the book of the account that ran it lays the card back after
  // the reply, once, however often the page comes.
  historyWith(std::nullopt);
  EXPECT_EQ(heldShapes(reopened(QStringLiteral("user-1"))),
            (QStringList{"tool", "text:装好了。", "held:0123"}));
  const qsizetype asked = requestsTo("GET", QStringLiteral("/api/native/sessions/") + sid).size();
  service->reloadCurrentMessages();
  ASSERT_TRUE(waitUntil([&] {
    return requestsTo("GET", QStringLiteral("/api/native/sessions/") + sid).size() > asked &&
           !engine->isLoadingMessages();
  }));
  drainMainQueue();
  EXPECT_EQ(heldShapes(engine->messages().constLast()),
            (QStringList{"tool", "text:装好了。", "held:0123"}));
  EXPECT_EQ(heldShapes(reopened(QStringLiteral("user-2"))), (QStringList{"tool", "text:装好了。"}));

  // The history's own result makes the card, and the book's copy does not double it.
  historyWith(heldReplyText(kHeldStore));
  EXPECT_EQ(heldShapes(reopened(QStringLiteral("user-1"))),
            (QStringList{"tool", "held:0123", "text:装好了。"}));
}

}  // namespace
