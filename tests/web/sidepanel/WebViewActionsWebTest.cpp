// The agent's page actions on real side-panel tabs, served by the fake service over TLS under
// the hosts of *.velto.test: a page that registered tools and answers `_velto_call`, and a
// plain page without either. Each action runs on a worker, as the dispatcher runs it.
#include "SidePanelLeaseRig.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/WebView.h"
#include "web/host/WebViewRegistry.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebViewActions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <gtest/gtest.h>

extern FakeService* webTestService;

// Replies show as their JSON text in failures.
void PrintTo(const QJsonObject& object, std::ostream* out) {
  *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using namespace std::chrono_literals;

const QString kAPI = QStringLiteral("https://api.velto.test");
const QString kTools = QStringLiteral("https://other.velto.test/tools");
const QString kPlain = QStringLiteral("https://other.velto.test/plain");
const QString kOwnApp = QStringLiteral("https://docs.velto.test/app");
const QString kNoView = QStringLiteral("没有可用的 WebView（测试）");

QByteArray page(const QByteArray& title, const QByteArray& script = {}) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
         "</title></head><body style='background:#d02020;margin:0'><p>page</p><script>" + script +
         "</script></body></html>";
}

// Tools the way the service's page kit registers them; `_velto_call` echoes its arguments.
const QByteArray kToolsScript =
    "window._velto_page_registry = {config: {tools: ["
    "  {name: 'sum', description: 'adds', execute: function (input) { return input.a + input.b; }},"
    "  {name: 'open', description: 'opens a panel', ref: 'panel.open'},"
    "  {name: 'long', description: 'long', execute: function () { /*" +
    QByteArray(500, 'x') +
    "*/ return 1; }}]}};"
    "window._velto_call = function (name, input) {"
    "  if (name === 'never') return new Promise(function () {});"
    "  return Promise.resolve({name: name, input: input});"
    "};";

PanelHosts ownHosts() {
  PanelHosts hosts;
  hosts.ownAppHosts = {"docs.velto.test"};
  return hosts;
}

class WebViewActionsWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(webTestService, nullptr);
    webTestService->on("GET", "/*", [](const RecordedRequest& request) {
      if (request.path == "/tools")
        return FakeReply::raw(200, page("Tools", kToolsScript), "text/html");
      if (request.path == "/strict")
        return FakeReply::raw(200,
                              "<!doctype html><html><head><meta http-equiv=Content-Security-Policy "
                              "content=\"script-src 'none'\"><title>Strict</title></head>"
                              "<body>strict</body></html>",
                              "text/html");
      return FakeReply::raw(200, page("Plain " + request.path.toUtf8()), "text/html");
    });
    QWebEngineProfile* profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
    env.profile = [profile] { return profile; };
    env.apiBase = [] { return kAPI; };
    env.hosts = ownHosts();
    env.containerEnabled = [] { return true; };
    pool = std::make_unique<SidePanelWebViewPool>(env);
    ASSERT_TRUE(folder.isValid());
    rig = std::make_unique<SidePanelLeaseRig>(*pool, kAPI, ownHosts());
    store = rig->store.get();
    actions = makeActions({});
  }
  void TearDown() override {
    actions.reset();
    rig.reset();
    pool.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<WebViewActions> makeActions(WebViewActions::Limits limits) {
    return std::make_unique<WebViewActions>(WebViewActions::Environment{
        .leases = rig->leases.get(),
        .registry = [this] { return &registry; },
        .noWebViewText = kNoView,
        .snapshotFolder = folder.filePath("private/webview"),
        .limits = limits,
    });
  }
  // As the dispatcher calls it: on a worker while the main loop turns.
  QJsonObject call(const QString& action, QJsonObject payload, WebViewActions* on = nullptr) {
    if (!payload.contains("session_id")) payload.insert("session_id", "s1");
    QJsonObject reply;
    EXPECT_TRUE(SidePanelLeaseRig::onWorker([&] {
      reply = (on ? on : actions.get())->run(action, payload);
    })) << action.toStdString();
    return reply;
  }
  // A loaded tab of the session, so that replies carry no "reloaded".
  QString openTab(const QString& url) {
    const QString id = *store->openWebTab(owner, QUrl(url));
    WebView* view = pool->acquire(*tabOf(id), owner, std::nullopt);
    EXPECT_TRUE(view && settle(*view));
    return id;
  }
  // A web tab of the service's own application: not isolated, so of the own tier.
  QString openOwnTab(const QString& url) {
    const SidePanelState::InsertResult inserted =
        store->mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
          return state.insert({"web:own", SidePanelKind::web, url, "own", SidePanelOpener::user,
                               std::nullopt, false, true},
                              clock, nullptr);
        });
    return inserted.id;
  }
  bool settle(WebView& view) {
    return waitUntil([&] { return !view.page()->isLoading() && view.currentURL().isValid(); }, 20s);
  }
  const SidePanelTab* tabOf(const QString& id) { return rig->tab(owner, id); }
  static QJsonObject ok(const QString& key, const QJsonValue& value, const QString& tabId) {
    return {{"ok", true}, {key, value}, {"tab_id", tabId}};
  }
  static QJsonObject failed(const QString& error) { return {{"ok", false}, {"error", error}}; }

  H5PanelEnvironment env;
  std::unique_ptr<SidePanelWebViewPool> pool;
  QTemporaryDir folder;
  std::unique_ptr<SidePanelLeaseRig> rig;
  SidePanelStore* store = nullptr;
  WebViewRegistry registry;
  std::unique_ptr<WebViewActions> actions;
  PanelOwner owner = PanelOwner::session("s1");
};

TEST(WebViewActionRules, EvalWrappingAndValues) {
  const struct {
    QString js;
    QString code;
  } rows[] = {
      {" document.title\n", "return (document.title)"},
      {"return document.title", "return document.title"},
      {"return(1)", "return(1)"},
      {"a = 1; a", "a = 1; a"},
      {" { a: 1 }", " { a: 1 }"},
      {"if (x) f()", "return (if (x) f())"},
  };
  for (const auto& row : rows) EXPECT_EQ(WebViewActions::evalCode(row.js), row.code);
  EXPECT_EQ(WebViewActions::evalBody("return (1)"),
            "try {\n    return (1)\n} catch (__e) {\n    return JSON.stringify({_velto_error: __e "
            "&& __e.message ? __e.message : String(__e)});\n}");
  EXPECT_EQ(WebViewActions::navigationRefusal(QUrl("FTP://h/a")),
            "只接受 http/https 地址（收到 scheme=ftp）");
  EXPECT_EQ(WebViewActions::navigationRefusal(QUrl("h/a")),
            "只接受 http/https 地址（收到 scheme=无）");
  EXPECT_EQ(WebViewActions::navigationRefusal(QUrl("https:/a")), "地址缺少主机名");
  EXPECT_EQ(WebViewActions::navigationRefusal(QUrl("http://h/a")), "");
}

TEST_F(WebViewActionsWebTest, EvalWrapsRetriesAndConvertsValues) {
  const QString id = openTab(kTools);
  const struct {
    QString js;
    QString result;
  } rows[] = {
      {"document.title", "Tools"},
      {"  document.title \n", "Tools"},
      {"return document.title", "Tools"},
      {"window.__a = 5; __a", "null"},
      {"{ window.__b = 1 }", "null"},
      {"if (true) window.__c = 'ran'", "null"},  // retried unwrapped
      {"window.__c", "ran"},
      {"throw new Error('boom')", R"({"_velto_error":"boom"})"},
      {"42", "42"},
      {"3.5", "3.5"},
      {"true", "1"},
      {"false", "0"},
      {"({a: 1, b: [1, 'x']})", R"({"a":1,"b":[1,"x"]})"},
      {"[1, 2]", "[1,2]"},
      {"undefined", "null"},
      {"null", "null"},
      {"Promise.resolve('later')", "later"},
      {"return await new Promise(function (r) { setTimeout(function () { r('timer'); }, 50); })",
       "timer"},
      {"'多字节 \"引号\"'", "多字节 \"引号\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.js.toStdString());
    EXPECT_EQ(call("webview_eval", {{"js", row.js}}), ok("result", row.result, id));
  }
  // A rejected promise is an error; the body that ran is not run a second time.
  EXPECT_EQ(call("webview_eval", {{"js",
                                   "(window.__runs = (window.__runs || 0) + 1, Promise.reject(new "
                                   "Error('no')))"}}),
            failed("webview_eval: Error: no"));
  EXPECT_EQ(call("webview_eval", {{"js", "window.__runs"}}), ok("result", "1", id));
  // Compiling in neither form is the engine's syntax error.
  const QJsonObject broken = call("webview_eval", {{"js", "return ((("}});
  EXPECT_FALSE(broken.value("ok").toBool());
  EXPECT_TRUE(broken.value("error").toString().startsWith("webview_eval: SyntaxError"))
      << broken.value("error").toString().toStdString();
  EXPECT_EQ(call("webview_eval", {}), failed("missing js"));
  EXPECT_EQ(call("webview_eval", {{"js", 5}}), failed("missing js"));
}

TEST_F(WebViewActionsWebTest, PagesThatForbidEvalCanStillBeDriven) {
  const QString id = openTab(QStringLiteral("https://other.velto.test/strict"));
  // The page's policy holds for the page's own eval, not for the agent's script.
  EXPECT_TRUE(call("webview_eval", {{"js", "eval('1')"}})
                  .value("result")
                  .toString()
                  .startsWith(R"({"_velto_error":)"));
  EXPECT_EQ(call("webview_eval", {{"js", "document.title"}}), ok("result", "Strict", id));
  EXPECT_EQ(call("webview_eval", {{"js", "if (true) window.__c = 'ran'"}}),
            ok("result", "null", id));
  EXPECT_EQ(call("webview_eval", {{"js", "window.__c"}}), ok("result", "ran", id));
  const QJsonObject broken = call("webview_eval", {{"js", "return ((("}});
  EXPECT_EQ(broken.value("error").toString().left(25), "webview_eval: SyntaxError");
}

TEST_F(WebViewActionsWebTest, CallToolPassesItsArgumentsAsData) {
  const QString tools = openTab(kTools);
  const QString plain = openTab(kPlain);
  const QString odd = QStringLiteral("a\"b'); window.__hit = 1; //\n");
  const struct {
    QJsonObject payload;
    QJsonObject reply;
  } rows[] = {
      {{{"tool_name", "echo"}, {"tool_input", QJsonObject{{"a", 1}}}},
       ok("result", R"({"name":"echo","input":{"a":1}})", tools)},
      {{{"tool_name", "echo"}}, ok("result", R"({"name":"echo","input":{}})", tools)},
      {{{"tool_name", "echo"}, {"tool_input", "text"}},
       ok("result", R"({"name":"echo","input":{}})", tools)},
      {{{"tool_name", odd}},
       ok("result", R"({"name":"a\"b'); window.__hit = 1; //\n","input":{}})", tools)},
      {{{"tool_input", QJsonObject{}}}, failed("missing tool_name")},
      {{{"tool_name", "echo"}, {"tab_id", plain}},
       failed("webview_call_tool: TypeError: window._velto_call is not a function")},
  };
  for (const auto& row : rows) {
    QJsonObject payload = row.payload;
    if (!payload.contains("tab_id")) payload.insert("tab_id", tools);
    EXPECT_EQ(call("webview_call_tool", payload), row.reply)
        << QJsonDocument(payload).toJson().toStdString();
  }
  EXPECT_EQ(call("webview_eval", {{"js", "typeof window.__hit"}, {"tab_id", tools}}),
            ok("result", "undefined", tools));
}

TEST_F(WebViewActionsWebTest, DebugToolsListsTheRegistry) {
  const QString plain = openTab(kPlain);
  EXPECT_EQ(call("webview_debug_tools", {}), ok("tools", R"({"error":"no registry"})", plain));
  const QString tools = openTab(kTools);
  const QJsonObject reply = call("webview_debug_tools", {{"tab_id", tools}});
  EXPECT_EQ(reply.value("tab_id").toString(), tools);
  const QJsonArray listed =
      QJsonDocument::fromJson(reply.value("tools").toString().toUtf8()).array();
  ASSERT_EQ(listed.size(), 3);
  const QJsonObject sum = listed[0].toObject();
  EXPECT_EQ(sum.value("name").toString(), "sum");
  EXPECT_EQ(sum.value("description").toString(), "adds");
  EXPECT_EQ(sum.value("type").toString(), "execute");
  EXPECT_EQ(sum.value("executeBody").toString(), "function (input) { return input.a + input.b; }");
  EXPECT_EQ(listed[1].toObject(), (QJsonObject{{"name", "open"},
                                               {"description", "opens a panel"},
                                               {"type", "ref"},
                                               {"executeBody", QJsonValue::Null}}));
  EXPECT_EQ(listed[2].toObject().value("executeBody").toString().size(), 400);
}

TEST_F(WebViewActionsWebTest, HintsComeFromTheLentPagesRegistration) {
  const QString tools = openTab(kTools);
  const QString plain = openTab(kPlain);
  const QJsonObject config{{"hint", "用 sum 相加"}, {"version", 2}};
  registry.registerPage("工具页", "tools", config, *pool->webView(tools));
  QJsonObject registered = config;
  registered.insert("ok", true);
  registered.insert("tab_id", tools);
  EXPECT_EQ(call("webview_get_hints", {{"tab_id", tools}}), registered);
  const QJsonObject unregistered{{"ok", true},
                                 {"register", false},
                                 {"message", "当前页面未调用 _veltoRegister()"},
                                 {"tab_id", plain}};
  EXPECT_EQ(call("webview_get_hints", {{"tab_id", plain}}), unregistered);
  // No tab lent: the registry's current page answers.
  registry.setCurrentWebView(pool->webView(tools));
  QJsonObject current = config;
  current.insert("ok", true);
  EXPECT_EQ(call("webview_get_hints", {{"session_id", "s9"}}), current);
}

TEST_F(WebViewActionsWebTest, NavigateRefusesBadAddressesWithoutALease) {
  const QString id = openTab(kPlain);
  LogCapture logs;
  const struct {
    QJsonValue url;
    QString error;
    QString logged;  // the scheme in the log line, none when nothing is logged
  } rows[] = {
      {"ftp://other.velto.test/a", "webview_navigate: 只接受 http/https 地址（收到 scheme=ftp）",
       "ftp"},
      {"https:/no-host", "webview_navigate: 地址缺少主机名", "https"},
      {"about:blank", "webview_navigate: 只接受 http/https 地址（收到 scheme=about）", "about"},
      {"no/scheme", "webview_navigate: 只接受 http/https 地址（收到 scheme=无）", "nil"},
      {"", "missing or invalid url", {}},
      {5, "missing or invalid url", {}},
      {QJsonValue::Undefined, "missing or invalid url", {}},
  };
  for (const auto& row : rows) {
    QJsonObject payload{{"tab_id", id}};
    if (!row.url.isUndefined()) payload.insert("url", row.url);
    EXPECT_EQ(call("webview_navigate", payload), failed(row.error)) << row.error.toStdString();
    if (!row.logged.isEmpty()) {
      EXPECT_TRUE(logs.messages().contains("webview_navigate 拒绝 scheme=" + row.logged));
    }
  }
  EXPECT_TRUE(logs.messages().filter("圆点亮").isEmpty());
  EXPECT_FALSE(tabOf(id)->aiOperating);
}

TEST_F(WebViewActionsWebTest, NavigateLoadsInPlaceAndUrlFollows) {
  const QString id = openTab(kPlain);
  EXPECT_EQ(call("webview_url", {}), ok("url", kPlain, id));
  const QString next = QStringLiteral("https://other.velto.test/next?q=1");
  EXPECT_EQ(call("webview_navigate", {{"url", next}}), ok("navigation", next, id));
  ASSERT_TRUE(waitUntil([&] { return pool->webView(id)->currentURL() == QUrl(next); }, 20s));
  EXPECT_EQ(call("webview_url", {{"tab_id", id}}), ok("url", next, id));
}

TEST_F(WebViewActionsWebTest, NavigationAcrossTiersOpensAnIsolatedTab) {
  LogCapture logs(QStringLiteral("NativeAPI"));
  const QString own = openOwnTab(kOwnApp);
  const QString outside = QStringLiteral("https://other.velto.test/away?token=secret");
  const QJsonObject moved = call("webview_navigate", {{"url", outside}, {"tab_id", own}});
  const QString opened = moved.value("tab_id").toString();
  EXPECT_EQ(moved, (QJsonObject{{"ok", true},
                                {"navigating", outside},
                                {"tab_id", opened},
                                {"moved_to_new_tab", true},
                                {"reason", "origin_isolation"}}));
  ASSERT_NE(tabOf(opened), nullptr);
  EXPECT_TRUE(tabOf(opened)->isolated);
  EXPECT_EQ(tabOf(opened)->url, outside);
  EXPECT_EQ(tabOf(own)->url, kOwnApp);
  EXPECT_EQ(store->states().value(owner).activeId, own);  // opened in the background
  EXPECT_FALSE(tabOf(own)->aiOperating);
  const QStringList lines = logs.messages().filter("跨档");
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains("（own_app → third_party）")) << lines[0].toStdString();
  EXPECT_FALSE(lines[0].contains("secret"));
  // The same tier loads in place, and the isolated tab goes anywhere.
  const QString sameTier = QStringLiteral("https://docs.velto.test/next");
  EXPECT_EQ(call("webview_navigate", {{"url", sameTier}, {"tab_id", own}}).value("navigation"),
            sameTier);
  EXPECT_EQ(call("webview_navigate", {{"url", kOwnApp}, {"tab_id", opened}}).value("navigation"),
            kOwnApp);
}

TEST_F(WebViewActionsWebTest, ScreenshotsAreUniqueOwnerOnlyFiles) {
  const QString id = openTab(kPlain);
  const QJsonObject first = call("webview_screenshot", {});
  const QJsonObject second = call("webview_screenshot", {});
  ASSERT_TRUE(first.value("ok").toBool()) << first.value("error").toString().toStdString();
  EXPECT_EQ(first.value("tab_id").toString(), id);
  const QString a = first.value("path").toString(), b = second.value("path").toString();
  EXPECT_NE(a, b);
  const QString snapshots = folder.filePath("private/webview");
  for (const QString& path : {a, b}) {
    SCOPED_TRACE(path.toStdString());
    const QFileInfo file(path);
    EXPECT_EQ(file.absolutePath(), snapshots);
    EXPECT_TRUE(file.fileName().startsWith("velto-webview-"));
    EXPECT_TRUE(file.fileName().endsWith(".png"));
    EXPECT_GT(file.size(), 0);
    EXPECT_EQ(file.permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    const QImage image(path);
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1024, 768));  // the parked view's size
  }
  EXPECT_EQ(QFileInfo(snapshots).permissions() & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
}

TEST_F(WebViewActionsWebTest, EveryActionRefusesATabThatIsNotAWebPage) {
  store->mutate(owner, [](SidePanelState& state, SidePanelClock& clock) {
    state.insert({"file:/tmp/a.pdf", SidePanelKind::file, "/tmp/a.pdf", "a.pdf",
                  SidePanelOpener::user, std::nullopt, false, false},
                 clock, nullptr);
  });
  const QString file = store->states().value(owner).tabWithKey("file:/tmp/a.pdf")->id;
  for (const QString action :
       {"webview_eval", "webview_call_tool", "webview_debug_tools", "webview_get_hints",
        "webview_navigate", "webview_url", "webview_screenshot"}) {
    EXPECT_EQ(call(action, {{"tab_id", file}, {"js", "1"}, {"tool_name", "echo"}, {"url", kPlain}}),
              (QJsonObject{{"ok", false},
                           {"reason", "tab_not_web"},
                           {"error", action + "：tab_id 指向的不是网页 tab（只有 kind=web 能被 "
                                              "webview_* 操作）"}}));
  }
  EXPECT_EQ(rig->leases->operationCount(file), 0);
  // On the main thread nothing waits for the main thread.
  for (const QString action : {"webview_get_hints", "webview_navigate"})
    EXPECT_EQ(actions->run(action, {{"url", kPlain}}).value("ok"), false) << action.toStdString();
}

TEST_F(WebViewActionsWebTest, WithoutAPageEveryActionSaysSo) {
  const struct {
    QString action;
    QJsonObject reply;
  } rows[] = {
      {"webview_eval", failed("webview_eval: " + kNoView)},
      {"webview_call_tool", failed("webview_call_tool: " + kNoView)},
      {"webview_debug_tools", failed(kNoView)},
      {"webview_navigate", failed("webview_navigate: " + kNoView)},
      {"webview_url", failed("webview_url: " + kNoView)},
      {"webview_screenshot", failed(kNoView)},
      {"webview_get_hints",
       {{"ok", true}, {"register", false}, {"message", "当前页面未调用 _veltoRegister()"}}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(call(row.action,
                   {{"session_id", "s9"}, {"js", "1"}, {"tool_name", "echo"}, {"url", kPlain}}),
              row.reply)
        << row.action.toStdString();
}

TEST_F(WebViewActionsWebTest, APageThatNeverAnswersYieldsNullAtTheLimit) {
  const QString id = openTab(kTools);
  WebViewActions::Limits limits;
  limits.script = 300ms;
  limits.callTool = 300ms;
  const auto quick = makeActions(limits);
  EXPECT_EQ(call("webview_eval", {{"js", "new Promise(function () {})"}}, quick.get()),
            ok("result", "null", id));
  EXPECT_EQ(call("webview_call_tool", {{"tool_name", "never"}}, quick.get()),
            ok("result", "null", id));
  // The page is free for the next call.
  EXPECT_EQ(call("webview_eval", {{"js", "6 * 7"}}), ok("result", "42", id));
}

}  // namespace
