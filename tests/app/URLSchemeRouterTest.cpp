// velto:// links on the app's own services against the fake service: every host of the
// router's table reaches its handler, what a link could do to the user's files, pairings or
// quota waits for the user's yes, and snapshot and export links write only new files of plain
// names into the exports folder.
#include "AppServicesTestBed.h"

#include "FakeShellTargets.h"
#include "api/SceneHallItem.h"
#include "app/FeatureServices.h"
#include "app/HandoffInflightGate.h"
#include "app/IngestService.h"
#include "app/ShellTargets.h"
#include "app/URLSchemeRouter.h"
#include "app/WindowSnapshot.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Wiring.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/DelayedSteps.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace {

qsizetype postsTo(const FakeService& fake, const QString& path) {
  qsizetype count = 0;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "POST" && request.path == path) ++count;
  return count;
}

void drainMainQueue() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class URLSchemeRouterTest : public AppServicesTestBed {
 protected:
  AppServices& start() {
    AppServices& app = wiredServices();
    app.config().setDeviceId(QStringLiteral("device-1"));
    app.config().setUserUnionId(QStringLiteral("user-1"));
    app.config().setTenantCode(QStringLiteral("acme"));
    app.state().setIsAuthenticated(true);
    app.confirmAsker() = [this](const Confirmation& question, std::function<void(bool)> answer) {
      questions << question.title + QStringLiteral(": ") + question.text;
      answer(yes);
    };
    auto t = std::make_shared<FakeShellTargets>();
    t->openPersonaPage = [this](const QString& route) { calls << "persona " + route; };
    t->openPersonaMatter = [this](const QString& id, bool fromNotification) {
      calls << "matter " + id + (fromNotification ? " notification" : " link");
    };
    t->startPresentation = [this](const QString& text, const auto&) { calls << "ppt " + text; };
    t->startServerPresentation = [this](const QString& text, const auto&, const auto& outline) {
      calls << "server-ppt " + text + " " + outline.value_or("-");
    };
    t->exportDeck = [this](bool pdf, const QString& path, ShellDeck::ExportCompletion done) {
      calls << QString(pdf ? "export-pdf " : "export-pptx ") + QFileInfo(path).fileName();
      done(true, {});
    };
    t->runDeckScript = [this](const QString& script) { calls << "script " + script; };
    t->setDataAnalysisDraft = [this](const QString& text) { calls << "data " + text; };
    t->openCloudDoc = [this](const QString& id, const auto&) { calls << "doc " + id; };
    t->approveReportPairing = [this](const QString& code) { calls << "pair " + code; };
    t->bringSkillIntoChat = [this](const SceneHallItem& card) { calls << "skill " + card.name; };
    FakeShellTargets::bindTo(t, app.shellTargets());
    return app;
  }

  void route(const QString& link) {
    services->router().handle(QUrl(link));
    drainMainQueue();
  }

  bool yes = true;
  QStringList calls;
  QStringList questions;
};

TEST_F(URLSchemeRouterTest, EveryHostReachesItsHandler) {
  AppServices& app = start();
  Conversation listed;
  listed.id = QStringLiteral("s-listed");
  app.conversations().setConversations({listed});
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"),
          FakeReply::envelope(QJsonObject{{"id", "k1"}, {"name", "写周报"}}));
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(QJsonObject{{"id", "new-1"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-01-01T00:00:00Z"},
                                      {"created_at", "2024-01-01T00:00:00Z"}}));
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  fake.on("POST", QStringLiteral("/api/native/sessions/handoff"),
          FakeReply::json(QJsonObject{{"session_id", "s-listed"}, {"title", "转来的"}}));
  const struct {
    const char* link;
    std::function<bool()> reached;
  } cases[] = {
      {"velto://persona?tab=calendar",
       [&] { return calls.contains("persona /persona?tab=calendar"); }},
      {"velto://persona?matter=m1&tab=talk", [&] { return calls.contains("matter m1 link"); }},
      {"velto://pelko?task=t1",
       [&] {
         return app.state().showingPelkoTasks() ||
                app.state().bubbleMessage() == "「Pelko的活儿」在当前公司没有开通";
       }},
      {"velto://ppt?text=季度汇报",
       [&] { return calls.contains("ppt 季度汇报") && app.state().showingOfficeCenter(); }},
      {"velto://data?text=销量",
       [&] { return calls.contains("data 销量") && app.state().showingDataAnalysis(); }},
      {"velto://ppt-export?format=PDF&out=deck.pdf",
       [&] { return calls.contains("export-pdf deck.pdf"); }},
      {"velto://doc?id=d1", [&] { return calls.contains("doc d1"); }},
      {"velto://my-todos", [&] { return app.state().showingMyTodos(); }},
      {"velto://assets?category=x&category=y",
       [&] { return app.state().assetLibraryWebPath() == "/assetLibrary?category=y"; }},
      {"velto://theme?mode=DARK", [&] { return app.theme().themeMode() == ThemeMode::dark; }},
      {"velto://session?id=%20s-listed",
       [&] { return app.chatEngine().currentSessionId() == "s-listed"; }},
      {"velto://skill?id=k1", [&] { return calls.contains("skill 写周报"); }},
      // Before the hand-off, whose switch of sessions may land late and take the draft with it.
      {"velto://chat?text=%20你好%20",
       [&] { return app.features().composer().inputText() == "你好"; }},
      {"velto://handoff?from=s-report&reports=r1",
       [&] {
         return app.state().bubbleMessage() == "正在转到普通对话…" ||
                app.chatEngine().currentSessionId() == "s-listed";
       }},
      {"velto://ppt-share", [&] { return calls.contains("script exportAs('share')"); }},
      {"velto://reportauth?p=482913", [&] { return calls.contains("pair 482913"); }},
  };
  for (const auto& c : cases) {
    route(QString::fromUtf8(c.link));
    EXPECT_TRUE(waitUntil(c.reached)) << c.link;
  }
  // The chat link's text waits in the composer; nothing was sent.
  for (const RecordedRequest& request : fake.requests())
    EXPECT_NE(request.path, "/api/native/chat/events");
}

TEST_F(URLSchemeRouterTest, PairingsSharesAndServerDecksWaitForTheUsersYes) {
  start();
  yes = false;
  route("velto://reportauth?p=482913");
  route("velto://ppt-share");
  route("velto://ppt?prefill=1&text=大纲&outline_ref=o9");
  EXPECT_TRUE(calls.isEmpty());
  ASSERT_EQ(questions.size(), 3);
  // The pairing's question names the code twice: the one asked and the one to compare.
  EXPECT_EQ(questions.at(0).count("482913"), 2);
  EXPECT_TRUE(questions.at(2).contains("大纲"));

  yes = true;
  route("velto://ppt?prefill=1&text=大纲&outline_ref=o9");
  EXPECT_EQ(calls, QStringList{"server-ppt 大纲 o9"});
  // The ordinary flow starts without a question.
  route("velto://ppt?text=x");
  EXPECT_EQ(questions.size(), 4);
}

TEST_F(URLSchemeRouterTest, AChatLinksFilesAreReadOnlyAfterTheUsersYesAndWaitAsADraft) {
  AppServices& app = start();
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(QJsonObject{{"id", "new-2"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-01-01T00:00:00Z"},
                                      {"created_at", "2024-01-01T00:00:00Z"}}));
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  const QString file = QDir(temporaryHome()).filePath("notes.txt");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("secret notes");
  out.close();

  yes = false;
  route("velto://file?path=" + QUrl::toPercentEncoding(file));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.front().contains(file));
  drainMainQueue();
  EXPECT_TRUE(app.features().composer().pendingAttachments().isEmpty());
  EXPECT_EQ(postsTo(fake, "/api/native/sessions"), 0);

  yes = true;
  route("velto://file?path=" + QUrl::toPercentEncoding(file) + "&path=relative.txt");
  // The draft and the file wait in the composer for the user to read and send.
  ComposerModel& composer = app.features().composer();
  ASSERT_TRUE(waitUntil([&] { return !composer.pendingAttachments().isEmpty(); }));
  const MessageImage attached = composer.pendingAttachments().front().image;
  EXPECT_EQ(attached.data, "secret notes");
  EXPECT_EQ(attached.localPath, file);
  EXPECT_EQ(composer.inputText(), "帮我看下这个文件");
  EXPECT_EQ(app.state().bubbleMessage(), "链接带来的内容已放进输入框，确认后再发送");
  for (const RecordedRequest& request : fake.requests())
    EXPECT_NE(request.path, "/api/native/chat/events");
}

TEST_F(URLSchemeRouterTest, SnapshotAndExportLinksWriteOnlyNewPlainFilesInTheExportsFolder) {
  AppServices& app = start();
  LogCapture log(QStringLiteral("Ingest"));
  // Not allowed by default: no VELTO_SNAPSHOT in the test's environment, no setting.
  route("velto://snapshot?out=a.png&delay=0.2");
  EXPECT_TRUE(log.messages().contains(
      "velto://snapshot 未开启：需要 VELTO_SNAPSHOT 或诊断设置里的链接截图"));

  app.settings().setValue(QStringLiteral("diagnostics.link_snapshots"), QStringLiteral("true"));
  const QString folder = AppServices::exportsFolder();
  route("velto://snapshot?out=%2Ftmp%2Fa.png");
  route("velto://snapshot?out=..%2Fa.png");
  route("velto://ppt-export?out=%2Fetc%2Fpasswd");
  EXPECT_EQ(log.messages().filter("只能是导出文件夹里的文件名").size(), 3);
  EXPECT_TRUE(calls.isEmpty());

  QDir().mkpath(folder);
  QFile existing(QDir(folder).filePath("taken.pptx"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  ASSERT_TRUE(QFile::link(QDir(temporaryHome()).filePath("elsewhere.png"),
                          QDir(folder).filePath("linked.png")));
  route("velto://ppt-export?out=taken.pptx");
  route("velto://snapshot?out=linked.png");
  EXPECT_EQ(log.messages().filter("导出文件已存在，不覆盖").size(), 2);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(QDir(temporaryHome()).filePath("elsewhere.png")));

  route("velto://snapshot?out=pair.png&delay=0.2&route=both");
  const QString pair = QDir(folder).filePath("pair.png");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(pair + ".controls.png").size() > 0; },
                        std::chrono::seconds(10)));
  EXPECT_FALSE(QImage(pair).isNull());
  EXPECT_TRUE(log.messages().contains("snapshot 写出 " + pair + ".controls.png " +
                                      QString::number(app.windows().mainWindow()->width()) + "x" +
                                      QString::number(app.windows().mainWindow()->height()) +
                                      " tag=chat route=pdf"));

  route("velto://snapshot?out=shot.png&delay=0.2&view=prefs");
  EXPECT_TRUE(app.state().showingPreferences());
  const QString shot = QDir(folder).filePath("shot.png");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(shot).size() > 0; }, std::chrono::seconds(10)));
  EXPECT_FALSE(QImage(shot).isNull());
  EXPECT_EQ(QFileInfo(shot).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions{});
  app.settings().remove(QStringLiteral("diagnostics.link_snapshots"));
}

TEST_F(URLSchemeRouterTest, AHandoffInFlightRefusesTheSameReportsAndFreesThemWithTheAnswer) {
  AppServices& app = start();
  fake.on(
      "POST", QStringLiteral("/api/native/sessions/handoff"),
      FakeReply::json(QJsonObject{{"msg", "没有"}}, 500).withDelay(std::chrono::milliseconds(300)));
  route("velto://handoff?from=s1&reports=a,b");
  route("velto://handoff?from=s1&reports=b,a,a");
  EXPECT_EQ(app.state().bubbleMessage(), "正在转到普通对话，请稍候");
  const QString handoff = QStringLiteral("/api/native/sessions/handoff");
  ASSERT_TRUE(waitUntil([&] { return app.state().bubbleColor() == BubbleColor::warning; }));
  EXPECT_EQ(postsTo(fake, handoff), 1);
  // After the failure the same link goes out again.
  route("velto://handoff?from=s1&reports=a,b");
  EXPECT_TRUE(waitUntil([&] { return postsTo(fake, handoff) == 2; }));
}

TEST_F(URLSchemeRouterTest, SignedOutLinksOnlySayWhy) {
  AppServices& app = start();
  app.state().setIsAuthenticated(false);
  const struct {
    const char* link;
    const char* bubble;
  } cases[] = {
      {"velto://ppt?text=x", "请先登录后再生成 PPT"},
      {"velto://data", "请先登录后再使用数据分析"},
      {"velto://session?id=s", "请先登录后再打开会话"},
      {"velto://handoff?from=s", "请先登录后再转会话"},
      {"velto://skill?id=k", "请先登录并选好团队后再打开技能"},
      {"velto://chat?text=hi", "请先登录后再发送"},
  };
  for (const auto& c : cases) {
    route(QString::fromUtf8(c.link));
    EXPECT_EQ(app.state().bubbleMessage(), QString::fromUtf8(c.bubble)) << c.link;
  }
  EXPECT_EQ(postsTo(fake, "/api/native/sessions"), 0);
  EXPECT_EQ(postsTo(fake, "/api/native/sessions/handoff"), 0);
}

// A router of its own whose delayed steps the test runs by moving a clock.
class SteppedRouter : public URLSchemeRouterTest {
 protected:
  URLSchemeRouter& makeRouter(AppServices& app) {
    router = std::make_unique<URLSchemeRouter>(
        URLSchemeRouter::Environment{.state = app.state(),
                                     .config = app.config(),
                                     .client = app.client(),
                                     .conversations = app.conversations(),
                                     .containers = app.containers(),
                                     .engine = app.chatEngine(),
                                     .windows = app.windows(),
                                     .ingest = app.ingest(),
                                     .snapshots = app.snapshots(),
                                     .handoffGate = gate,
                                     .targets = app.shellTargets(),
                                     .confirm = {},
                                     .applyTheme = {},
                                     .exportsFolder = AppServices::exportsFolder(),
                                     .linkSnapshotsAllowed = {},
                                     .after = steps.scheduler()});
    return *router;
  }

  ManualClock clock;
  DelayedSteps steps{clock};
  HandoffInflightGate gate;
  std::unique_ptr<URLSchemeRouter> router;
};

TEST_F(SteppedRouter, AnUnknownSessionIsLookedForOnceMoreAfterOneReloadThenReported) {
  AppServices& app = start();
  URLSchemeRouter& links = makeRouter(app);
  LogCapture log(QStringLiteral("Ingest"));
  fake.on("GET", QStringLiteral("/api/native/sessions*"),
          FakeReply::json(QJsonObject{{"sessions", QJsonArray{}}}));

  links.handle(QUrl("velto://session?id=late-session-1"));
  drainMainQueue();
  EXPECT_TRUE(log.messages().contains("velto://session 本地没有 late-ses，补拉一次会话列表"));
  // The list learns the session two seconds later: the next poll opens it.
  steps.advance(std::chrono::milliseconds(2000));
  Conversation late;
  late.id = QStringLiteral("late-session-1");
  app.conversations().setConversations({late});
  steps.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(app.chatEngine().currentSessionId(), "late-session-1");
  EXPECT_TRUE(log.messages().contains("velto://session 命中 late-ses"));

  // One that never shows up is reported once, after the poll's six seconds.
  links.handle(QUrl("velto://session?id=never-there"));
  drainMainQueue();
  steps.advance(std::chrono::milliseconds(6000));
  EXPECT_NE(app.state().bubbleMessage(), "没找到这个会话（可能不属于当前账号或租户）");
  steps.advance(std::chrono::milliseconds(600));
  EXPECT_EQ(app.state().bubbleMessage(), "没找到这个会话（可能不属于当前账号或租户）");
  EXPECT_EQ(log.messages().filter("拉过一次仍找不到 never-th").size(), 1);
  EXPECT_EQ(steps.pending(), 0);
}

TEST_F(URLSchemeRouterTest, OnlyTheNewestSkillLinksAnswerReachesTheChat) {
  start();
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"), [](const RecordedRequest& request) {
    const bool first = request.query.queryItemValue("id") == "first";
    FakeReply reply = FakeReply::envelope(
        QJsonObject{{"id", first ? "first" : "second"}, {"name", first ? "一" : "二"}});
    // The first answer arrives after the second.
    if (first) reply.withDelay(std::chrono::milliseconds(400));
    return reply;
  });
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(QJsonObject{{"id", "new-3"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-01-01T00:00:00Z"},
                                      {"created_at", "2024-01-01T00:00:00Z"}}));
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  route("velto://skill?id=first");
  route("velto://skill?id=second");
  ASSERT_TRUE(waitUntil([&] { return calls.contains("skill 二"); }));
  QEventLoop wait;
  QTimer::singleShot(std::chrono::milliseconds(800), &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_EQ(calls, QStringList{"skill 二"});

  route("velto://skill?id=" + QString(201, 'k'));
  EXPECT_EQ(services->state().bubbleMessage(), "这条链接里的技能编号无效");
}

}  // namespace
