#include "PushTestBed.h"
#include "chat/engine/BrowserBridge.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "support/LogCapture.h"

#include <QSemaphore>
#include <QThreadPool>

#include <mutex>

namespace {

using namespace std::chrono_literals;

const QString kToolResultPath = QStringLiteral("/api/native/tool_result");

// The local action server as the engine meets it: it records each call and answers with the
// scripted bytes, or as the stand-in does when none are scripted. A closed gate holds it.
class RecordingDispatcher : public NullLocalActionDispatcher {
 public:
  struct Call {
    QString action;
    QJsonObject body;
    NativeFolderBinding binding;
  };

  QByteArray dispatchAction(const QString& action, const QJsonObject& body,
                            const NativeFolderBinding& binding) override {
    if (gated) gate.acquire();
    {
      const std::lock_guard guard(lock);
      calls.append({action, body, binding});
    }
    return reply.isNull() ? NullLocalActionDispatcher::dispatchAction(action, body, binding)
                          : reply;
  }

  QList<Call> recorded() const {
    const std::lock_guard guard(lock);
    return calls;
  }

  QByteArray reply;
  bool gated = false;
  QSemaphore gate;
  mutable std::mutex lock;
  QList<Call> calls;
};

// The browser bridge as the engine meets it: bound to one session, answering on its own thread.
class RecordingBridge : public BrowserBridge {
 public:
  void perform(const QString& action, const QJsonObject& params, const QString& sessionId,
               Completion completion) override {
    calls.append({action, params, sessionId});
    Result result = answer;
    if (boundSession != sessionId) result = Error{Error::Kind::boundToOtherSession, {}, {}};
    QThreadPool::globalInstance()->start([completion, result] { completion(result); });
  }
  QList<std::pair<QByteArray, QByteArray>> sessionBrowserHeaders(
      const std::optional<QString>&) const override {
    return {};
  }

  struct Call {
    QString action;
    QJsonObject params;
    QString sessionId;
  };
  QString boundSession;
  Result answer = QJsonObject();
  QList<Call> calls;
};

class ToolInvokeTest : public PushTestBed {
 protected:
  void SetUp() override {
    PushTestBed::SetUp();
    if (HasFatalFailure()) return;
    fake.on("POST", kToolResultPath, FakeReply::json(QJsonObject{{"ok", true}}));
    engine->localActions().bind(dispatcher);
    FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
    hooks.seededSessionFolder = [this](const QString& id) -> std::optional<SessionFolderEntry> {
      const auto it = registry.constFind(id);
      if (it == registry.cend()) return std::nullopt;
      return *it;
    };
    hooks.projectFolder = [](const QString& containerId) -> std::optional<QString> {
      if (containerId == QLatin1String("c1")) return QStringLiteral(" /data/c1\t");
      return std::nullopt;
    };
    hooks.sessionFolderEntryCount = [this] { return registry.size(); };
    hooks.conversationCount = [] { return qsizetype(12); };
    hooks.recheckOpenEditors = [this](const std::optional<QString>& sessionId) {
      rechecked.append(sessionId.value_or(QStringLiteral("∅")));
    };
    registry = {
        {QStringLiteral("sess-folder-1"), {QString(), QStringLiteral("/work/proj")}},
        {QStringLiteral("sess-project-1"), {QStringLiteral("c1"), QString()}},
        {QStringLiteral("sess-plain-1"), {QString(), QString()}},
        {QStringLiteral("sess-orphan-1"), {QStringLiteral("c-gone"), QString()}},
        {QStringLiteral("sess-idle-1"), {QString(), QStringLiteral("/work/idle")}},
    };
    for (const char* live :
         {"sess-folder-1", "sess-project-1", "sess-plain-1", "sess-orphan-1", "sess-unknown-1"}) {
      ASSERT_TRUE(beginHeldTurn(QString::fromLatin1(live), QStringLiteral("m")));
    }
    taskLeases = {taskFolders.lease(QStringLiteral("sess-task-1"), QStringLiteral("/tasks/t1")),
                  taskFolders.lease(QStringLiteral("sess-task-2"), QString())};
    ASSERT_TRUE(connectAndWait());
  }

  static QString frame(const QString& requestId, const QString& sessionId, const QJsonObject& input,
                       const QString& toolName = {}) {
    QJsonObject object{{"type", "tool_invoke"}, {"request_id", requestId}, {"tool_input", input}};
    if (!sessionId.isEmpty()) object.insert("session_id", sessionId);
    if (!toolName.isEmpty()) object.insert("tool_name", toolName);
    return compact(object);
  }

  QList<RecordedRequest> posts() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == kToolResultPath) found.append(request);
    return found;
  }

  // Pushes the frame and gives the body of the tool result it led to.
  QJsonObject invoke(const QString& text) {
    const qsizetype before = posts().size();
    fake.pushWebSocketFrame(0, text);
    if (!waitUntil([&] { return posts().size() > before; })) {
      ADD_FAILURE() << "no tool result for " << text.toStdString();
      return {};
    }
    return posts().constLast().json();
  }

  QString contentOf(const QString& text) { return invoke(text).value("content").toString(); }

  std::shared_ptr<RecordingDispatcher> dispatcher = std::make_shared<RecordingDispatcher>();
  QHash<QString, SessionFolderEntry> registry;
  QStringList rechecked;
  QList<std::shared_ptr<ScheduledTaskFolderLease>> taskLeases;
};

TEST_F(ToolInvokeTest, AWellFormedCallIsAnsweredWithTheDispatchersReplyUnchanged) {
  dispatcher->reply = R"({"ok":true,"content":"第一行"})";
  const QJsonObject input{{"action", "file_read"}, {"path", "a.txt"}};
  const QJsonObject body = invoke(frame("req-0001-abc", "sess-folder-1", input));

  EXPECT_EQ(body, (QJsonObject{{"request_id", "req-0001-abc"},
                               {"content", R"({"ok":true,"content":"第一行"})"},
                               {"is_error", false}}));
  const RecordedRequest post = posts().constLast();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  expectCommonHeaders(post, token(), QString());

  ASSERT_EQ(dispatcher->recorded().size(), 1);
  const RecordingDispatcher::Call call = dispatcher->recorded().constFirst();
  EXPECT_EQ(call.action, "file_read");
  EXPECT_EQ(call.body, input);
  EXPECT_EQ(call.binding, NativeFolderBinding::folder(QStringLiteral("/work/proj")));
  EXPECT_EQ(rechecked, QStringList{"sess-folder-1"});
}

TEST_F(ToolInvokeTest, EveryCallGetsTheReplyOfItsRouteAndScope) {
  struct Case {
    const char* name;
    QString sessionId;
    QJsonObject input;
    QByteArray reply;  // null: the stand-in dispatcher's answer
    QString content;
    std::optional<NativeFolderBinding::Kind> dispatched;  // none: the dispatcher is not called
    QString folder = {};
  };
  const QList<Case> cases = {
      {"session unknown here",
       "sess-unknown-1",
       {{"action", "file_read"}},
       {},
       R"({"error":"unknown action: file_read","ok":false,"scope_error":"session_unknown"})",
       NativeFolderBinding::Kind::unresolved},
      {"project gone",
       "sess-orphan-1",
       {{"action", "file_read"}},
       {},
       R"({"error":"unknown action: file_read","ok":false,"scope_error":"session_unknown"})",
       NativeFolderBinding::Kind::unresolved},
      {"session without a folder gets no home folder",
       "sess-plain-1",
       {{"action", "shell_exec"}},
       {},
       R"({"error":"unknown action: shell_exec","ok":false,"scope_error":"session_no_folder"})",
       NativeFolderBinding::Kind::unresolved},
      {"project folder",
       "sess-project-1",
       {{"action", "file_list"}},
       R"({"ok":true})",
       R"({"ok":true})",
       NativeFolderBinding::Kind::folder,
       "/data/c1"},
      {"scheduled task's folder",
       "sess-task-1",
       {{"action", "file_list"}},
       R"({"ok":true})",
       R"({"ok":true})",
       NativeFolderBinding::Kind::folder,
       "/tasks/t1"},
      {"scheduled task without a folder",
       "sess-task-2",
       {{"action", "file_write"}},
       R"({"ok":false,"error":"拒绝"})",
       R"({"error":"拒绝","ok":false,"scope_error":"task_no_folder"})",
       NativeFolderBinding::Kind::unresolved},
      {"a success under no folder is not tagged",
       "sess-unknown-1",
       {{"action", "screenshot"}},
       R"({"ok":true})",
       R"({"ok":true})",
       NativeFolderBinding::Kind::unresolved},
      {"a tag already there stays",
       "sess-unknown-1",
       {{"action", "file_read"}},
       R"({"ok":false,"scope_error":"x"})",
       R"({"ok":false,"scope_error":"x"})",
       NativeFolderBinding::Kind::unresolved},
      {"no action",
       "sess-folder-1",
       {{"path", "a"}},
       {},
       R"({"ok":false,"error":"invalid JSON or missing action"})",
       std::nullopt},
      {"reply that is no UTF-8",
       "sess-folder-1",
       {{"action", "file_read"}},
       "{\"ok\":\xff}",
       R"({"error":"响应解码失败"})",
       NativeFolderBinding::Kind::folder,
       "/work/proj"},
      {"no live round or task",
       "sess-idle-1",
       {{"action", "file_read"}},
       {},
       R"({"error":"这个会话在本机没有进行中的对话或定时任务，已拒绝执行这次本机调用。","ok":false})",
       std::nullopt},
      {"no session at all",
       "",
       {{"action", "file_read"}},
       {},
       R"({"error":"这个会话在本机没有进行中的对话或定时任务，已拒绝执行这次本机调用。","ok":false})",
       std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dispatcher->reply = c.reply;
    const qsizetype before = dispatcher->recorded().size();
    const QString requestId = QStringLiteral("req-%1").arg(++n);
    const QJsonObject body = invoke(frame(requestId, c.sessionId, c.input));
    EXPECT_EQ(body.value("request_id").toString(), requestId);
    EXPECT_EQ(body.value("content").toString(), c.content);
    const QList<RecordingDispatcher::Call> calls = dispatcher->recorded();
    ASSERT_EQ(calls.size(), before + (c.dispatched ? 1 : 0));
    if (!c.dispatched) continue;
    EXPECT_EQ(calls.constLast().binding.kind, *c.dispatched);
    EXPECT_EQ(calls.constLast().binding.path, c.folder);
  }
}

// A session's folder and a scheduled task's are the service's word: one this computer never
// bound is no folder for the call, with the reason the session list gives.
TEST_F(ToolInvokeTest, AFolderNeverBoundOnThisComputerIsNoFolderForTheCall) {
  FakeEngineNeighbours::of(*engine).folderRefusal =
      [](const QString& folder) -> std::optional<QString> {
    return QStringLiteral("云端指定的本机文件夹 ") + folder +
           QStringLiteral(" 没有在这台电脑上选过");
  };
  dispatcher->reply = R"({"ok":false,"error":"拒绝"})";
  for (const auto& [sessionId, folder] :
       {std::pair{"sess-folder-1", "/work/proj"}, std::pair{"sess-task-1", "/tasks/t1"}}) {
    SCOPED_TRACE(sessionId);
    const QJsonObject body = invoke(frame("req-nb", sessionId, {{"action", "file_read"}}));
    EXPECT_EQ(body.value("content").toString(),
              R"({"error":"拒绝","ok":false,"scope_error":"session_no_folder"})");
    const RecordingDispatcher::Call call = dispatcher->recorded().constLast();
    EXPECT_EQ(call.binding.kind, NativeFolderBinding::Kind::unresolved);
    EXPECT_EQ(call.binding.code, NativeFolderBinding::ScopeError::sessionNoFolder);
    EXPECT_TRUE(call.binding.reason.startsWith(QStringLiteral("云端指定的本机文件夹 ") + folder))
        << call.binding.reason.toStdString();
  }
}

// The call's refusal is the folder's own reason and says no more: a folder the user declined is
// not to be asked about again, so nothing tells the user to go and allow it.
TEST_F(ToolInvokeTest, AFolderTheUserDeclinedIsRefusedWithItsOwnReasonAlone) {
  const QString declined = QStringLiteral(
      "这个账号已经不允许使用云端指定的本机文件夹 /work/proj，不再询问；要用它请在本机重新选择");
  FakeEngineNeighbours::of(*engine).folderRefusal = [&](const QString&) -> std::optional<QString> {
    return declined;
  };
  dispatcher->reply = R"({"ok":false,"error":"拒绝"})";
  invoke(frame("req-declined", "sess-folder-1", {{"action", "file_read"}}));
  EXPECT_EQ(dispatcher->recorded().constLast().binding.reason,
            declined + QStringLiteral("，已拒绝执行本机文件/命令操作。"));
}

TEST_F(ToolInvokeTest, AMalformedCallIsDroppedWithoutAnAnswer) {
  LogCapture log(QStringLiteral("WebSocketChat"));
  const QJsonObject input{{"action", "file_read"}};
  fake.pushWebSocketFrame(0, frame("", "sess-folder-1", input));
  fake.pushWebSocketFrame(
      0, compact({{"type", "tool_invoke"}, {"request_id", "req-x"}, {"tool_input", "text"}}));
  fake.pushWebSocketFrame(
      0, compact({{"type", "tool_invoke"}, {"request_id", 7}, {"tool_input", input}}));
  dispatcher->reply = R"({"ok":true})";
  EXPECT_EQ(invoke(frame("req-after", "sess-folder-1", input)).value("request_id"), "req-after");
  EXPECT_EQ(posts().size(), 1);
  EXPECT_EQ(dispatcher->recorded().size(), 1);
  EXPECT_EQ(log.messages().filter("tool_invoke 缺少").size(), 3);
  EXPECT_EQ(log.messages().constFirst(), "⚠️ tool_invoke 缺少 request_id 或 tool_input");
}

TEST_F(ToolInvokeTest, AnUnknownSessionIsLoggedWithTheRegistrysFigures) {
  LogCapture log(QStringLiteral("WebSocketChat"));
  const QString content = contentOf(frame("req-u1", "sess-unknown-1", {{"action", "file_read"}}));
  EXPECT_EQ(content,
            R"({"error":"unknown action: file_read","ok":false,"scope_error":"session_unknown"})");
  // The post's answer is logged once its reply is read, after the fake has seen the request.
  ASSERT_TRUE(waitUntil([&] { return log.messages().constLast().startsWith("✓"); }));
  EXPECT_EQ(log.lines().constFirst().level, "warn");
  EXPECT_EQ(
      log.messages(),
      (QStringList{
          "⚠️ 本机不认识会话 sess-unk —— 登记簿 5 条、会话表 12 "
          "条，本轮本机文件/命令动作将被拒绝",
          "🔧 tool_invoke requestId=req-u1 tool= action=file_read sid=sess-unk scope=unresolved",
          "✓ postToolResult requestId=req-u1 status=200"}));
}

TEST_F(ToolInvokeTest, TheCallingSessionIsFilledInForSessionAwareActions) {
  dispatcher->reply = R"({"ok":true})";
  struct Case {
    const char* name;
    QJsonObject input;
    QJsonValue sent;
  };
  const Case cases[] = {
      {"office editor always gets the frame's session",
       {{"action", "office_editor"}, {"session_id", "other"}},
       "sess-folder-1"},
      {"desktop input holds the lock for the frame's session",
       {{"action", "mouse_click"}, {"session_id", "other"}},
       "sess-folder-1"},
      {"an app launch too", {{"action", "app_launch"}}, "sess-folder-1"},
      {"page action naming another session gets the caller's",
       {{"action", "webview_eval"}, {"session_id", "other"}},
       "sess-folder-1"},
      {"panel action naming another session gets the caller's",
       {{"action", "close_panel_tab"}, {"session_id", "other"}},
       "sess-folder-1"},
      {"page action without its own",
       {{"action", "webview_eval"}, {"session_id", ""}},
       "sess-folder-1"},
      {"browser takeover naming another session gets the caller's",
       {{"action", "request_browser_takeover"}, {"session_id", "other"}},
       "sess-folder-1"},
      {"other action untouched", {{"action", "file_read"}}, QJsonValue::Undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    invoke(frame("req-s", "sess-folder-1", c.input));
    EXPECT_EQ(dispatcher->recorded().constLast().body.value("session_id"), c.sent);
  }
}

TEST_F(ToolInvokeTest, BrowserCallsGoToTheBridgeWithTheirSession) {
  auto bridge = std::make_shared<RecordingBridge>();
  bridge->boundSession = QStringLiteral("sess-folder-1");
  bridge->answer = QJsonObject{{"title", "首页"}, {"html", "<p>"}, {"url", "https://a.example/"}};
  engine->browserBridge().bind(bridge);
  const auto browse = [&](const QString& session, const QJsonObject& input) {
    return contentOf(frame("req-b", session, input, QStringLiteral("browser_operate")));
  };

  EXPECT_EQ(browse("sess-folder-1",
                   {{"action", " navigate\t"},
                    {"params", QJsonObject{{"url", "https://old.example/"}, {"wait", 1}}},
                    {"url", "https://new.example/"}}),
            R"({"ok":true,"title":"首页","url":"https://a.example/"})");
  ASSERT_EQ(bridge->calls.size(), 1);
  EXPECT_EQ(bridge->calls[0].action, "navigate");
  EXPECT_EQ(bridge->calls[0].sessionId, "sess-folder-1");
  EXPECT_EQ(bridge->calls[0].params, (QJsonObject{{"url", "https://new.example/"}, {"wait", 1}}));

  EXPECT_EQ(
      browse("sess-project-1", {{"action", "click"}}),
      R"({"error":{"code":"bound_to_other_session","message":"浏览器接入的是另一个会话，本会话不能操作它"},"ok":false})");
  EXPECT_EQ(browse("sess-folder-1", {{"action", " \t "}}),
            R"({"error":{"code":"bad_request","message":"缺少 action"},"ok":false})");
  EXPECT_EQ(bridge->calls.size(), 2);

  const struct {
    BrowserBridge::Error error;
    QString content;
  } failures[] = {
      {{BrowserBridge::Error::Kind::notBound, {}, {}},
       R"({"error":{"code":"no_binding","message":"浏览器没有接入本会话，或接入已到期"},"ok":false})"},
      {{BrowserBridge::Error::Kind::remote, "bridge_timeout", "浏览器 45 秒内没有返回结果"},
       R"({"error":{"code":"bridge_timeout","message":"浏览器 45 秒内没有返回结果"},"ok":false})"},
  };
  for (const auto& failure : failures) {
    bridge->answer = failure.error;
    EXPECT_EQ(browse("sess-folder-1", {{"action", "click"}}), failure.content);
  }

  // Until the bridge registers, no extension is connected.
  engine->browserBridge().bind(nullptr);
  EXPECT_EQ(
      browse("sess-folder-1", {{"action", "click"}}),
      R"({"error":{"code":"bridge_offline","message":"浏览器扩展未连接（用户没装扩展、Chrome 没开、或扩展被停用）"},"ok":false})");
}

TEST_F(ToolInvokeTest, AResultTheServiceFailsToTakeIsPostedAgainAFewTimes) {
  LogCapture log(QStringLiteral("WebSocketChat"));
  // The rounds' own watchdogs log too; the posts' lines are these.
  const auto lastPostLine = [&] {
    const QStringList lines = log.messages().filter(QStringLiteral("postToolResult"));
    return lines.isEmpty() ? QString() : lines.constLast();
  };
  // Waits until the engine has taken the failed answer and scheduled its next attempt, so
  // that the clock moves from there.
  const auto retryScheduled = [&](qsizetype count) {
    return waitUntil(
        [&] { return log.messages().filter(QStringLiteral("↻ postToolResult")).size() == count; });
  };
  fake.on("POST", kToolResultPath,
          QList<FakeReply>{FakeReply::json(QJsonObject{}, 503), FakeReply::json(QJsonObject{}, 502),
                           FakeReply::json(QJsonObject{{"ok", true}})});
  dispatcher->reply = R"({"ok":true})";
  invoke(frame("req-r", "sess-folder-1", {{"action", "file_read"}}));
  ASSERT_TRUE(retryScheduled(1));
  steps.advance(ChatEngineTimings::toolResultRetryDelay - 1ms);
  drainMainQueue();
  EXPECT_EQ(posts().size(), 1);
  steps.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return posts().size() == 2; }));
  ASSERT_TRUE(retryScheduled(2));
  steps.advance(ChatEngineTimings::toolResultRetryDelay * 2);
  ASSERT_TRUE(waitUntil([&] { return posts().size() == 3; }));
  ASSERT_TRUE(waitUntil([&] { return lastPostLine().startsWith("✓"); }));
  // Past the longest wait between attempts, but short of the rounds' idle watchdogs: a long
  // jump would have them check on the service and end the rounds, the calls below with them.
  steps.advance(ChatEngineTimings::toolResultRetryDelay *
                (1 << ChatEngineTimings::toolResultMaxRetries));
  drainMainQueue();
  EXPECT_EQ(posts().size(), 3);
  for (const RecordedRequest& post : posts())
    EXPECT_EQ(post.json().value("content").toString(), R"({"ok":true})");

  // A service that keeps failing gets the result a few times, then the round's watchdogs take
  // over.
  fake.on("POST", kToolResultPath, FakeReply::json(QJsonObject{}, 500));
  log = LogCapture(QStringLiteral("WebSocketChat"));
  EXPECT_EQ(contentOf(frame("req-g", "sess-folder-1", {{"action", "file_read"}})),
            R"({"ok":true})");
  for (int i = 0; i < ChatEngineTimings::toolResultMaxRetries; ++i) {
    ASSERT_TRUE(retryScheduled(i + 1));
    const qsizetype before = posts().size();
    steps.advance(ChatEngineTimings::toolResultRetryDelay * (1 << i));
    ASSERT_TRUE(waitUntil([&] { return posts().size() == before + 1; }));
  }
  ASSERT_TRUE(waitUntil([&] { return lastPostLine().contains("放弃"); }));
  EXPECT_EQ(lastPostLine(), "⚠️ postToolResult 放弃 requestId=req-g，已重试 3 次");

  // A 4xx answer is an answer.
  fake.on("POST", kToolResultPath, FakeReply::json(QJsonObject{}, 404));
  log = LogCapture(QStringLiteral("WebSocketChat"));
  invoke(frame("req-n", "sess-folder-1", {{"action", "file_read"}}));
  ASSERT_TRUE(waitUntil([&] { return lastPostLine().startsWith("✓"); }));
  EXPECT_EQ(lastPostLine(), "✓ postToolResult requestId=req-n status=404");
  EXPECT_TRUE(log.messages().filter(QStringLiteral("↻")).isEmpty());
}

TEST_F(ToolInvokeTest, NoResultIsPostedForAnotherIdentityOrWithoutAToken) {
  dispatcher->gated = true;
  LogCapture log(QStringLiteral("WebSocketChat"));
  fake.pushWebSocketFrame(0, frame("req-i", "sess-folder-1", {{"action", "file_read"}}));
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 1; }));
  // The app's sign-out clears the identity at once; the engine's reset runs after it, here only
  // once the result has been handled.
  signedIn = false;
  config->clearIdentity();
  dispatcher->gate.release();
  ASSERT_TRUE(waitUntil([&] { return dispatcher->recorded().size() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return log.messages().constLast().contains("postToolResult"); }));
  EXPECT_EQ(log.messages().constLast(),
            "⚠️ postToolResult: 登录身份已变，结果丢弃 requestId=req-i");
  resetEngine(*engine);

  // The next identity signs in.
  signedIn = true;

  dispatcher->gated = false;
  useGateway(fake.webSocketURL());
  engine->localActions().bind(dispatcher);
  const auto lease = taskFolders.lease(QStringLiteral("sess-task-1"), QStringLiteral("/tasks/t1"));
  ASSERT_TRUE(connectAndWait());
  client->setCachedToken(std::nullopt);
  fake.pushWebSocketFrame(1, frame("req-t", "sess-task-1", {{"action", "file_read"}}));
  ASSERT_TRUE(waitUntil([&] { return log.messages().constLast().contains("postToolResult"); }));
  EXPECT_EQ(log.messages().constLast(), "⚠️ postToolResult: no token or URL");
  EXPECT_TRUE(posts().isEmpty());
}

}  // namespace
