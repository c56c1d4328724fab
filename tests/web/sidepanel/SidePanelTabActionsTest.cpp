// The agent's tab actions on a real store and settings file: what is refused before the store is
// touched, what opening and closing answer, and the wait for the main thread from a worker.
#include "FakeSidePanelEditors.h"
#include "platform/SettingsStore.h"
#include "support/LogCapture.h"
#include "web/host/PanelHosts.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTabActions.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using SidePanelProtocol::Reason;

namespace {

const QString kApi = QStringLiteral("https://api.x.test");
const QString kCloudView =
    QStringLiteral("https://api.x.test/api/native/cloud_pc/v/abcdefghijklmnopqrstuvwxyz012345");

PanelHosts testHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {QStringLiteral("report.x.test")};
  hosts.platformHomeHost = QStringLiteral("report.x.test");
  hosts.ownAppHosts = {QStringLiteral("app.x.test")};
  return hosts;
}

QJsonObject openPayload(const QString& key, const QString& kind, const QString& url) {
  return {{"key", key}, {"kind", kind}, {"url", url}};
}

// The chat's current session, read when asked.
struct CurrentSessionId : SidePanelProtocol::TabActionChat {
  explicit CurrentSessionId(std::optional<QString>& session) : session(session) {}
  std::optional<QString> currentSessionId() override { return session; }
  std::optional<QString>& session;
};

class SidePanelTabActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
    store = std::make_unique<SidePanelStore>(SidePanelStore::Environment{
        *settings,
        [] { return QString("a"); },
        [this] { return session; },
        [] { return std::optional<QString>(); },
        &mirror,
        nullptr,
        true,
    });
    environment = {
        .store = [this] { return store.get(); },
        .containerEnabled = true,
        .apiBase = [] { return kApi; },
        .hosts = [this]() -> const PanelHosts& { return hosts; },
        .platformToken = [] { return std::optional<QString>("platform-token"); },
    };
    environment.neighbours->chat.bind(std::make_shared<CurrentSessionId>(session));
  }

  // Runs the action on a worker thread while the main loop turns, as the dispatcher does.
  QJsonObject fromWorker(const QString& action, const QJsonObject& payload) {
    QJsonObject reply;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      reply = SidePanelProtocol::handleAction(action, payload, environment);
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    return reply;
  }
  const SidePanelState* stateOf(const QString& sessionId) {
    const auto found = store->states().constFind(PanelOwner::session(sessionId));
    return found == store->states().constEnd() ? nullptr : &*found;
  }

  QTemporaryDir folder;
  std::unique_ptr<SettingsStore> settings;
  std::optional<QString> session = QString("S");
  PanelHosts hosts = testHosts();
  SidePanelCapsMirror mirror{PanelHosts{}, [] { return kApi; }};
  std::unique_ptr<SidePanelStore> store;
  SidePanelProtocol::TabActionEnvironment environment;
};

}  // namespace

TEST(SidePanelTabRequestTest, ParsingRefusesWithTheFirstFailingRule) {
  struct Case {
    const char* name;
    QJsonObject payload;
    std::optional<Reason> reason;  // none: accepted
  };
  const QString key512 = "web:" + QString(508, 'k');
  const Case cases[] = {
      {"web page of an own app", openPayload("web:a", "web", "https://app.x.test/x"), {}},
      {"report page", openPayload("report:r", "report", "https://report.x.test/r"), {}},
      {"cloud view of the API server", openPayload("cloud_pc:1", "cloud_pc", kCloudView), {}},
      {"512-character key", openPayload(key512, "web", "https://app.x.test/"), {}},
      {"513-character key", openPayload(key512 + "k", "web", "https://app.x.test/"),
       Reason::invalidPayload},
      {"no key", QJsonObject{{"kind", "web"}, {"url", "https://app.x.test/"}},
       Reason::invalidPayload},
      {"empty url", openPayload("web:a", "web", ""), Reason::invalidPayload},
      {"number title",
       QJsonObject{{"key", "web:a"}, {"kind", "web"}, {"url", "https://app.x.test/"}, {"title", 3}},
       Reason::invalidPayload},
      {"activate as 1",
       QJsonObject{
           {"key", "web:a"}, {"kind", "web"}, {"url", "https://app.x.test/"}, {"activate", 1}},
       Reason::invalidPayload},
      {"file kind", openPayload("file:/a", "file", "https://app.x.test/"), Reason::unsupportedKind},
      {"excel kind", openPayload("excel:/a", "excel", "https://app.x.test/"),
       Reason::unsupportedKind},
      {"capital kind", openPayload("Report:a", "Report", "https://report.x.test/"),
       Reason::unsupportedKind},
      {"key of another kind", openPayload("report:a", "web", "https://app.x.test/"),
       Reason::invalidPayload},
      {"key of the prefix alone", openPayload("web:", "web", "https://app.x.test/"),
       Reason::invalidPayload},
      {"third-party page", openPayload("web:a", "web", "https://evil.test/"),
       Reason::untrustedOrigin},
      {"unparsable address", openPayload("web:a", "web", "::nothing"), Reason::untrustedOrigin},
      {"cloud kind on a trusted page that is no view",
       openPayload("cloud_pc:1", "cloud_pc", "https://app.x.test/"), Reason::untrustedOrigin},
      {"cloud kind on the API host, not a view",
       openPayload("cloud_pc:1", "cloud_pc", kApi + "/api/native/cloud_pc/x"),
       Reason::untrustedOrigin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SidePanelProtocol::ParsedOpenTab parsed =
        SidePanelProtocol::parseOpenTabRequest(c.payload, kApi, testHosts());
    EXPECT_EQ(parsed.request.has_value(), !c.reason.has_value());
    if (c.reason) EXPECT_EQ(parsed.reason, *c.reason);
  }
}

TEST(SidePanelTabRequestTest, ReasonsRoundTripAndRepliesEncode) {
  for (int i = 0; i <= int(Reason::mainThreadBusy); ++i)
    EXPECT_EQ(SidePanelProtocol::reasonFromRawValue(SidePanelProtocol::rawValue(Reason(i))),
              Reason(i));
  EXPECT_FALSE(SidePanelProtocol::reasonFromRawValue("nope"));
  EXPECT_EQ(SidePanelProtocol::encodeReply({{"ok", true}}), QByteArray(R"({"ok":true})"));
}

TEST_F(SidePanelTabActionsTest, OpeningFromAWorkerAddsTheSessionsTab) {
  LogCapture logs("SidePanel");
  // A live report of the API server carries the platform token.
  const QJsonObject opened =
      fromWorker("open_panel_tab", openPayload("report:r1", "report", kApi + "/r/live/abc"));
  EXPECT_EQ(opened.value("ok"), true);
  EXPECT_EQ(opened.value("opened"), true);
  EXPECT_EQ(opened.value("foreground"), true);
  const QString id = opened.value("tab_id").toString();
  ASSERT_TRUE(stateOf("S"));
  const SidePanelTab* tab = stateOf("S")->tab(id);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->title, "报告页");
  EXPECT_EQ(tab->opener, SidePanelOpener::server);
  EXPECT_EQ(tab->kzqToken, std::optional<QString>("platform-token"));
  EXPECT_TRUE(logs.messages().join("\n").contains("新开 key=report:r1 foreground=true"));

  // The same key again refreshes the tab in place.
  const QJsonObject again =
      fromWorker("open_panel_tab", openPayload("report:r1", "report", "https://report.x.test/r2"));
  EXPECT_EQ(again.value("tab_id"), id);
  EXPECT_EQ(stateOf("S")->tabs.size(), 1);
  EXPECT_TRUE(logs.messages().join("\n").contains("替换 key=report:r1"));

  // Any other page carries none; in the background it is not in front.
  QJsonObject background = openPayload("web:w", "web", "https://app.x.test/p");
  background.insert("activate", false);
  const QJsonObject behind = fromWorker("open_panel_tab", background);
  EXPECT_EQ(behind.value("foreground"), false);
  const SidePanelTab* web = stateOf("S")->tab(behind.value("tab_id").toString());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->title, "app.x.test");
  EXPECT_FALSE(web->kzqToken);
}

TEST_F(SidePanelTabActionsTest, OpeningRefusalsAndOtherSessions) {
  QJsonObject named = openPayload("web:w", "web", "https://app.x.test/p");
  named.insert("session_id", "T");
  const QJsonObject elsewhere = fromWorker("open_panel_tab", named);
  EXPECT_EQ(elsewhere.value("ok"), true);
  EXPECT_EQ(elsewhere.value("foreground"), false);
  EXPECT_TRUE(stateOf("T"));

  const QJsonObject untrusted =
      fromWorker("open_panel_tab", openPayload("web:x", "web", "https://evil.test/"));
  EXPECT_EQ(untrusted.value("reason"), "untrusted_origin");
  EXPECT_EQ(untrusted.value("opened"), false);
  EXPECT_EQ(untrusted.value("error"),
            "open_panel_tab 未打开（untrusted_origin）：服务端派发动作，不要重试");

  session.reset();
  const QJsonObject noSession =
      fromWorker("open_panel_tab", openPayload("web:w", "web", "https://app.x.test/p"));
  EXPECT_EQ(noSession.value("reason"), "invalid_payload");
  EXPECT_FALSE(stateOf("S"));

  environment.containerEnabled = false;
  EXPECT_EQ(fromWorker("open_panel_tab", openPayload("web:w", "web", "https://app.x.test/"))
                .value("reason"),
            "no_side_panel");
  EXPECT_EQ(fromWorker("close_panel_tab", {{"key", "web:w"}}).value("reason"), "no_side_panel");
  EXPECT_EQ(fromWorker("other", {}).value("error"), "unknown side panel action other");
}

TEST_F(SidePanelTabActionsTest, ClosingAnswersOnceTheEditorDecided) {
  const QString id =
      fromWorker("open_panel_tab", openPayload("web:w", "web", "https://app.x.test/p"))
          .value("tab_id")
          .toString();
  std::optional<bool> editorAnswer;  // none: the editor does not show the tab
  std::function<void(bool)> pending;
  FakeSidePanelEditors& editors = FakeSidePanelEditors::bindTo(*store);
  editors.editorShowsTabAnswer = [&](const SidePanelTab&) { return editorAnswer.has_value(); };
  editors.closeThroughEditorCall = [&](const PanelOwner&, const QString&,
                                       std::function<void(bool)> done) {
    // The editor asks the user first and answers a turn later.
    pending = std::move(done);
    QMetaObject::invokeMethod(
        qApp, [&] { pending(*editorAnswer); }, Qt::QueuedConnection);
  };

  editorAnswer = false;
  const QJsonObject declined = fromWorker("close_panel_tab", {{"key", "web:w"}});
  EXPECT_EQ(declined.value("ok"), false);
  EXPECT_EQ(declined.value("closed"), false);
  EXPECT_EQ(declined.value("reason"), "close_declined");
  EXPECT_TRUE(stateOf("S")->tab(id));

  editorAnswer = true;
  const QJsonObject closed = fromWorker("close_panel_tab", {{"key", "web:w"}});
  EXPECT_EQ(closed.value("ok"), true);
  EXPECT_EQ(closed.value("closed"), true);
  EXPECT_FALSE(stateOf("S") && stateOf("S")->tab(id));

  const QJsonObject missing = fromWorker("close_panel_tab", {{"key", "web:w"}});
  EXPECT_EQ(missing.value("reason"), "tab_not_found");
  EXPECT_EQ(missing.value("error"), "close_panel_tab 未关闭（tab_not_found）");
  EXPECT_EQ(fromWorker("close_panel_tab", {{"key", ""}}).value("reason"), "invalid_payload");
  session.reset();
  EXPECT_EQ(fromWorker("close_panel_tab", {{"key", "web:w"}}).value("reason"), "tab_not_found");
}

TEST_F(SidePanelTabActionsTest, ABusyMainThreadRefusesAndTheLateWorkIsDropped) {
  environment.mainThreadDeadline = std::chrono::milliseconds(50);
  // The worker runs while this thread does not turn its loop.
  QJsonObject reply;
  std::thread worker([&] {
    reply = SidePanelProtocol::openPanelTab(openPayload("web:w", "web", "https://app.x.test/"),
                                            environment);
  });
  worker.join();
  EXPECT_EQ(reply.value("ok"), false);
  EXPECT_EQ(reply.value("reason"), "main_thread_busy");
  QCoreApplication::processEvents();
  EXPECT_FALSE(stateOf("S"));
}
