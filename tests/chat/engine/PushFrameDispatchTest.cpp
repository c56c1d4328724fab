#include "PushTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/TaskBoardPush.h"
#include "support/LogCapture.h"

namespace {

// Every frame type of the gateway reaches its handler: the hooks record what they are handed,
// one line each, and a marker frame after each case shows that its queued work has run.
class PushFrameDispatchTest : public PushTestBed {
 protected:
  void SetUp() override {
    PushTestBed::SetUp();
    if (HasFatalFailure()) return;
    recordHandlers();
    ASSERT_TRUE(connectAndWait());
    ASSERT_TRUE(waitUntil([&] { return conversationLoads >= 1; }));
    handled.clear();
  }

  void recordHandlers() {
    FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
    const auto record = [this](const QString& prefix) {
      return [this, prefix](const QJsonObject& frame) { handled.append(prefix + compact(frame)); };
    };
    hooks.executeReceivedTask = record(QStringLiteral("task "));
    hooks.executeFeishuTask = record(QStringLiteral("feishu "));
    hooks.runScheduledTask = record(QStringLiteral("scheduled "));
    hooks.handleMentionPush = record(QStringLiteral("mention "));
    hooks.handlePersonaPush = record(QStringLiteral("persona "));
    hooks.forwardTodoChanged = record(QStringLiteral("todo "));
    hooks.loadConversations = [this] {
      ++conversationLoads;
      handled.append(QStringLiteral("conversations"));
    };
    hooks.refreshSessionTail = [this](const QString& id) {
      handled.append(QStringLiteral("tail ") + id);
    };
    hooks.handleTaskBoardPush = [this](const TaskBoardPush& push) {
      const auto text = [](const std::optional<QString>& value) {
        return value.value_or(QStringLiteral("∅"));
      };
      handled.append(QStringList{QStringLiteral("board"), text(push.event), text(push.source),
                                 text(push.taskId), text(push.title), text(push.noticeTitle),
                                 text(push.noticeBody)}
                         .join(' '));
    };
    hooks.openReportTab = [this](const QString& url, const QString& title,
                                 const std::optional<QString>& owner) {
      handled.append(QStringLiteral("report tab ") + url + ' ' + title + ' ' +
                     owner.value_or(QStringLiteral("∅")));
    };
    hooks.closeReportTab = [this](const std::optional<QString>& owner) {
      handled.append(QStringLiteral("close report tab ") + owner.value_or(QStringLiteral("∅")));
    };
    hooks.setH5PreviewPanel = [this](const std::optional<H5PreviewInfo>& panel) {
      handled.append(panel ? QStringLiteral("preview ") + panel->url + ' ' + panel->title
                           : QStringLiteral("preview ∅"));
    };
    hooks.rememberH5Panel = [this](const QString& sessionId, const H5PreviewInfo& panel) {
      handled.append(QStringLiteral("remember ") + sessionId + ' ' + panel.url + ' ' + panel.title);
    };
  }

  // Pushes `frame`, then a marker that is queued like most handlers, and waits for the marker.
  [[nodiscard]] bool push(const QString& frame) {
    const qsizetype socket = fake.webSocketConnections().size() - 1;  // the engine's current one
    fake.pushWebSocketFrame(socket, frame);
    fake.pushWebSocketFrame(
        socket, QStringLiteral(R"({"type":"session_messages_updated","session_id":"marker"})"));
    if (!waitUntil([&] { return handled.contains(QStringLiteral("tail marker")); })) return false;
    handled.removeAll(QStringLiteral("tail marker"));
    return true;
  }

  QString reportURL(const QString& path) const { return fake.baseURL() + path; }

  QStringList handled;
};

// The lines the dispatch itself writes, by tag.
QStringList dispatchLines(const LogCapture& log) {
  QStringList lines;
  for (const LogCapture::Line& line : log.lines()) {
    if (line.tag == QLatin1String("WebSocket") || line.tag == QLatin1String("H5Panel") ||
        line.tag == QLatin1String("WebSocketChat"))
      lines.append(line.tag + QStringLiteral(": ") + line.message);
  }
  return lines;
}

TEST_F(PushFrameDispatchTest, EveryFrameTypeReachesItsHandler) {
  const QString report = reportURL(QStringLiteral("/r/live/abc"));
  struct Case {
    const char* name;
    QString frame;
    QStringList handled;
    QStringList log = {};
  };
  const QList<Case> cases = {
      {"task",
       R"({"type":"task","task_id":"t1","user_input":"整理"})",
       {R"(task {"task_id":"t1","type":"task","user_input":"整理"})"}},
      {"task without its keys goes to the runner, which checks them",
       R"({"type":"task"})",
       {R"(task {"type":"task"})"}},
      {"feishu task",
       R"({"type":"feishu_task","union_id":"u","message_id":"m"})",
       {R"(feishu {"message_id":"m","type":"feishu_task","union_id":"u"})"}},
      {"scheduled task",
       R"({"type":"scheduled_task","pending_task_id":"p","action_prompt":"a"})",
       {R"(scheduled {"action_prompt":"a","pending_task_id":"p","type":"scheduled_task"})"}},
      {"open page of the service",
       QStringLiteral(R"({"type":"open_h5","url":"%1","title":"周报"})").arg(report),
       {QStringLiteral("report tab %1 周报 ∅").arg(report)}},
      {"open page without a title",
       QStringLiteral(R"({"type":"open_h5","url":"%1","title":7})").arg(report),
       {QStringLiteral("report tab %1 页面预览 ∅").arg(report)}},
      {"open page of another origin",
       R"({"type":"open_h5","url":"https://pages.example/r/live/abc?token=secret"})",
       {},
       {"H5Panel: ⚠️ WS open_h5 丢弃：非自家源 url=https://pages.example/r/live/abc"}},
      {"open page of the service outside its reports",
       QStringLiteral(R"({"type":"open_h5","url":"%1"})").arg(reportURL("/admin")),
       {},
       {"H5Panel: ⚠️ WS open_h5 丢弃：非自家源 url=" + reportURL("/admin")}},
      {"open page without an address", R"({"type":"open_h5","url":""})", {}},
      {"close page", R"({"type":"close_h5"})", {"close report tab ∅"}},
      {"session list", R"({"type":"session_list_updated"})", {"conversations"}},
      {"session messages", R"({"type":"session_messages_updated","session_id":"s9"})", {"tail s9"}},
      {"session messages without a session", R"({"type":"session_messages_updated"})", {"tail "}},
      {"board with a notice",
       R"({"type":"task_board_update","event":"done","source":"agent","taskId":"k1","title":"周报","notice":{"title":"完成","body":"周报已生成"}})",
       {"board done agent k1 周报 完成 周报已生成"}},
      {"board with an empty notice body",
       R"({"type":"task_board_update","event":"done","taskId":3,"notice":{"title":"完成","body":""}})",
       {"board done ∅ ∅ ∅ ∅ ∅"}},
      {"mention",
       R"({"type":"mention","mentionId":"x1","unread":2})",
       {R"(mention {"mentionId":"x1","type":"mention","unread":2})"}},
      {"persona draft",
       R"({"type":"persona_draft","draftId":"d"})",
       {R"(persona {"draftId":"d","type":"persona_draft"})"}},
      {"persona type nobody knows",
       R"({"type":"persona_whatever"})",
       {R"(persona {"type":"persona_whatever"})"}},
      {"to-do change",
       R"({"type":"todo_changed","refs":{"todo":["a"]},"source":"web","column":"done"})",
       {R"(todo {"column":"done","refs":{"todo":["a"]},"source":"web"})"}},
      {"to-do refs as a list",
       R"({"type":"todo_changed","refs":["a"],"source":"web"})",
       {},
       {"WebSocket: todo_changed 坏帧不转：refs 不是对象 source=web"}},
      {"to-do refs empty",
       R"({"type":"todo_changed","refs":{},"source":"web"})",
       {},
       {"WebSocket: todo_changed 坏帧不转：refs 是空对象 source=web"}},
      {"to-do without refs or source",
       R"({"type":"todo_changed"})",
       {},
       {"WebSocket: todo_changed 坏帧不转：refs 缺席 source=-"}},
      {"canvas node added",
       R"({"type":"view_node_added","node":{}})",
       {},
       {"WebSocket: 收到画板帧 view_node_added，本端已无画板（网页端自己收），忽略"}},
      {"canvas node removed",
       R"({"type":"view_node_removed"})",
       {},
       {"WebSocket: 收到画板帧 view_node_removed，本端已无画板（网页端自己收），忽略"}},
      {"types are case-sensitive", R"({"type":"Task","task_id":"t1","user_input":"x"})", {}},
      {"empty session id", R"({"type":"session_id","session_id":""})", {}},
      {"not json", "{oops", {}},
      {"a list", R"([{"type":"task"}])", {}},
      {"an empty object", "{}", {}},
      {"a type that is no string", R"({"type":1,"msg_id":"m1"})", {}},
      {"a relayed event without its message", R"({"type":"chunk","content":"x"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handled.clear();
    LogCapture log;
    ASSERT_TRUE(push(c.frame));
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(dispatchLines(log), c.log);
  }
}

TEST_F(PushFrameDispatchTest, PagesGoToThePreviewPanelWhenTheSidePanelIsOff) {
  settings->setValue(QStringLiteral("side_panel_container"), false);
  useGateway(fake.webSocketURL());
  recordHandlers();
  ASSERT_TRUE(connectAndWait());
  const QString report = reportURL(QStringLiteral("/r/live/abc"));
  const QString open =
      QStringLiteral(R"({"type":"open_h5","url":"%1","title":"周报"})").arg(report);

  handled.clear();
  ASSERT_TRUE(push(open));
  EXPECT_EQ(handled, QStringList{QStringLiteral("preview %1 周报").arg(report)});

  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  handled.clear();
  ASSERT_TRUE(push(open));
  ASSERT_TRUE(push(QStringLiteral(R"({"type":"close_h5"})")));
  EXPECT_EQ(handled, (QStringList{QStringLiteral("preview %1 周报").arg(report),
                                  QStringLiteral("remember s1 %1 周报").arg(report),
                                  QStringLiteral("preview ∅")}));
}

TEST_F(PushFrameDispatchTest, APushedSessionIdIsAdoptedUnlessItIsStale) {
  const auto pushSession = [&](const QString& id) {
    return push(QStringLiteral(R"({"type":"session_id","session_id":"%1"})").arg(id));
  };
  ASSERT_TRUE(pushSession(QStringLiteral("session-a-1")));
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("session-a-1"));

  // The shown session again: adopted, and the per-session notice stays.
  EngineDriver::shown(*engine).setContextWarning(QStringLiteral("上下文快满了"));
  ASSERT_TRUE(pushSession(QStringLiteral("session-a-1")));
  EXPECT_EQ(engine->contextWarning(), QStringLiteral("上下文快满了"));

  LogCapture log(QStringLiteral("WebSocketChat"));
  ASSERT_TRUE(pushSession(QStringLiteral("session-b-2")));
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("session-a-1"));
  EXPECT_EQ(log.messages(),
            QStringList{QStringLiteral("忽略陈旧 session_id 推送 sid=session- current=session-")});

  // Another session whose round streams here is where the service runs it.
  ASSERT_TRUE(beginHeldTurn(QStringLiteral("session-b-2"), QStringLiteral("m2")));
  ASSERT_TRUE(pushSession(QStringLiteral("session-b-2")));
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("session-b-2"));
  EXPECT_EQ(engine->contextWarning(), std::nullopt);
  EXPECT_TRUE(engine->isPending());
}

TEST_F(PushFrameDispatchTest, RelayedEventsFillTheShownReply) {
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  EngineDriver::shown(*engine).setMessages(
      {ChatMessage::make(QStringLiteral("m1"), ChatMessage::Role::assistant, {}, true)});
  ASSERT_TRUE(beginHeldTurn(QStringLiteral("s1"), QStringLiteral("m1")));
  ASSERT_TRUE(push(QStringLiteral(R"({"type":"thinking","msg_id":"m1","content":"想一想"})")));
  ASSERT_TRUE(push(QStringLiteral(R"({"type":"chunk","msg_id":"m1","content":"好的。"})")));
  ASSERT_TRUE(push(QStringLiteral(R"({"type":"done","msg_id":"m1"})")));
  const ChatMessage reply = engine->messages().constFirst();
  EXPECT_EQ(reply.text, QStringLiteral("好的。"));
  EXPECT_FALSE(reply.isStreaming);
  EXPECT_EQ(reply.thinkingSteps.size(), 1);
}

// A frame queued before a sign-out or a team switch belongs to the identity that left. The app's
// sign-out clears the identity and its team switch sets the tenant code at once; the engine's
// reset, which closes the push connection, runs after that.
TEST_F(PushFrameDispatchTest, QueuedFramesOfAnIdentityThatLeftAreDropped) {
  const struct {
    const char* name;
    std::function<void()> leave;
    bool resetRuns;
  } cases[] = {
      {"sign-out, before the engine's reset",
       [&] {
         signedIn = false;
         config->clearIdentity();
       },
       false},
      {"sign-out, with the engine's reset",
       [&] {
         signedIn = false;
         config->clearIdentity();
       },
       true},
      {"team switch, before the engine's reset",
       [&] { config->setTenantCode(QStringLiteral("team-2")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useGateway(fake.webSocketURL());
    signedIn = true;
    recordHandlers();
    ASSERT_TRUE(connectAndWait());
    ASSERT_TRUE(waitUntil([&] { return conversationLoads >= 1; }));
    drainMainQueue();
    handled.clear();

    EngineDriver::pushFrame(
        *engine, QStringLiteral(R"({"type":"session_messages_updated","session_id":"s1"})"));
    EngineDriver::pushFrame(*engine, QStringLiteral(R"({"type":"mention","mentionId":"x"})"));
    c.leave();
    if (c.resetRuns) resetEngine(*engine);
    drainMainQueue();
    EXPECT_TRUE(handled.isEmpty()) << handled.join('\n').toStdString();
  }
}

}  // namespace
