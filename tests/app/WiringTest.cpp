// The wiring the start-up runs, on the app's own services: every neighbour the app state calls
// is wired unless its area is not built yet, and the cross-area hooks that exist work.
#include "AppServicesTestBed.h"
#include "agent/actions/RunChanges.h"
#include "agent/computer-use/ComputerUseAuthView.h"
#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopApplication.h"
#include "agent/server/ScopedPath.h"
#include "agent/server/UserStartup.h"

#include "api/ServerlessAPIClient.h"
#include "app/AppMenuCommands.h"
#include "app/FeatureServices.h"
#include "app/MenuBarManager.h"
#include "app/MessageRowParts.h"
#include "app/OfficeWorkspaceParts.h"
#include "app/SettingsArea.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Office.h"
#include "app/wiring/Web.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatTurnInput.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/engine/ToolDisplayTable.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/ui/ChatRowContext.h"
#include "core/ConfigManager.h"
#include "core/Notices.h"
#include "core/OAuthData.h"
#include "core/PortRegistry.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "features/assets/AssetLibraryService.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "features/taskboard/PelkoTasksService.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "platform/SettingsStore.h"
#include "platform/pdftext/PdfPageText.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "support/AwaitCompletion.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/ImageExportCodec.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/EmbeddedWebHosts.h"
#include "web/host/WebView.h"
#include "workspace/personas/PersonaDelegateService.h"
#include "workspace/personas/PersonaFolderSyncer.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// What no area provides yet, each with the area that will. An area that lands wires its
// names and removes them here: the test fails while this list and the wiring disagree.
const std::map<std::string, std::string> kNotBuiltYet = {
    // Tenant-reset slots
};

using WiringTest = AppServicesTestBed;

TEST_F(WiringTest, EveryNeighbourOfTheAppStateIsWiredExceptTheAreasNotBuiltYet) {
  AppServices& app = wiredServices();
  const AppState& state = app.state();

  std::map<std::string, bool> wired;
  for (int slot = 0; slot < kTenantResetSlotCount; ++slot)
    wired[tenantResetSlotName(TenantResetSlot(slot))] =
        state.tenantReset(TenantResetSlot(slot)) != nullptr;

  for (const auto& [name, isWired] : wired) {
    const bool listed = kNotBuiltYet.count(name) > 0;
    EXPECT_NE(isWired, listed) << name
                               << (isWired ? " is wired: remove it from kNotBuiltYet"
                                           : " is not wired and not listed in kNotBuiltYet");
  }
  for (const auto& [name, area] : kNotBuiltYet)
    EXPECT_EQ(wired.count(name), 1u) << name << " (" << area << ") is no slot or neighbour";
}

// The menu-bar entry opens the access keys' section of the settings; the tenant reset empties
// the app's key service.
TEST_F(WiringTest, TheAccessKeysEntryOpensTheSettingsAtTheKeysAndATenantResetEmptiesThem) {
  AppServices& app = wiredServices();
  CliKeyService& keys = app.features().cliKeys();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::CliKeyService), &keys);

  ASSERT_TRUE(app.menuBar().accessKeysOpener);
  app.menuBar().accessKeysOpener();
  ASSERT_TRUE(waitUntil([&] { return app.state().showingPreferences(); }));
  EXPECT_EQ(app.state().preferencesJumpTab(), QStringLiteral("cliKeys"));
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_NE(top->objectName(), "accessKeys");  // no window of its own any more

  keys.setActionError(QStringLiteral("上一个租户的错误"));
  app.state().resetForTenantChange();
  EXPECT_EQ(keys.actionError(), std::nullopt);
  EXPECT_EQ(keys.load().kind, CliKeyLoad::Kind::idle);
}

// The ports and notices alive after the wiring that no area binds or hears yet, each with the
// area that will. Every port and every notice reports itself to the registry, so the test
// fails both ways: a bound port or heard notice still listed, or an unbound or unheard one
// missing.
const std::map<std::string, std::string> kEngineNotBuiltYet = {
    // Ports
    {"state.webPages", "embedded web host (wireWeb, in the program only)"},
    {"webHost.pageRequests", "embedded web host (wireWeb, in the program only)"},
    // Notices
    {"cloudDocInbox.libraryPageNotice", "embedded web host (wireWeb, in the program only)"},
    {"taskBoard.tasksChanged", "embedded web host (wireWeb, in the program only)"},
};

// Where the live registry and a not-built list disagree, one line each. A name that several
// live objects share counts as bound only when all of them are.
std::vector<std::string> disagreements(const std::map<std::string, std::string>& notBuilt) {
  std::map<std::string, bool> wired;
  for (const PortState& port : PortRegistry::live()) {
    const auto [at, first] = wired.emplace(port.name.toStdString(), port.bound);
    if (!first) at->second = at->second && port.bound;
  }
  std::vector<std::string> lines;
  for (const auto& [name, isWired] : wired) {
    const bool listed = notBuilt.count(name) > 0;
    if (isWired && listed) lines.push_back(name + " is wired: remove it from the not-built list");
    if (!isWired && !listed) lines.push_back(name + " is not wired and not listed as not built");
  }
  for (const auto& [name, area] : notBuilt)
    if (!wired.count(name)) lines.push_back(name + " (" + area + ") is no live port or notice");
  return lines;
}

TEST_F(WiringTest, EveryPortAndNoticeIsWiredExceptTheAreasNotBuiltYet) {
  FolderDigest::setPdfReader(nullptr);
  AppServices& app = makeServices();
  EXPECT_EQ(FolderDigest::pdfReader(), &PdfPageText::read) << "the folder digests read PDFs";
  Wiring::wireAll(app);
  for (const std::string& line : disagreements(kEngineNotBuiltYet)) ADD_FAILURE() << line;
}

// The check itself: a notice that nobody hears and nobody listed fails it, and so does a listed
// one once something hears it.
TEST_F(WiringTest, TheRegistryCheckFailsOnAnUnheardNoticeAndOnAListedOneThatIsHeard) {
  AppServices& app = makeServices();
  Wiring::wireAll(app);
  QObject sender;
  const Notices notices(&sender, "wiringTest", &QObject::objectNameChanged);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(disagreements(kEngineNotBuiltYet),
            Lines{"wiringTest.objectNameChanged is not wired and not listed as not built"});

  std::map<std::string, std::string> listed = kEngineNotBuiltYet;
  listed.emplace("wiringTest.objectNameChanged", "the test");
  EXPECT_EQ(disagreements(listed), Lines{});
  QObject listener;
  QObject::connect(&sender, &QObject::objectNameChanged, &listener, [] {});
  EXPECT_EQ(disagreements(listed),
            Lines{"wiringTest.objectNameChanged is wired: remove it from the not-built list"});

  listed.emplace("engine.todoChanged", "the test");
  EXPECT_EQ(disagreements(listed).size(), 2u) << "the engine's to-do notice is heard";
}

std::multiset<std::string> livePortNames() {
  std::multiset<std::string> live;
  for (const PortState& port : PortRegistry::live()) live.insert(port.name.toStdString());
  return live;
}

// The composition root makes every service that owns a port; the wiring only binds them.
TEST_F(WiringTest, TheWiringBindsPortsAndMakesNone) {
  AppServices& app = makeServices();
  const std::multiset<std::string> made = livePortNames();
  EXPECT_EQ(made.count("settings.pageChannel"), 1u);
  EXPECT_EQ(made.count("officeWorkspace.neighbours"), 1u);
  Wiring::wireAll(app);
  EXPECT_EQ(livePortNames(), made);
}

// Asking for the settings page's bridge and the office workspace after the wiring finds them
// made, and no port joins the registry.
TEST_F(WiringTest, NoPortIsMadeAfterTheWiring) {
  AppServices& app = wiredServices();
  const auto names = [] { return livePortNames(); };
  const std::multiset<std::string> wired = names();
  EXPECT_EQ(wired.count("settings.pageChannel"), 1u);
  EXPECT_EQ(wired.count("officeWorkspace.neighbours"), 1u);

  SettingsWebAdapter& adapter = app.features().settings().adapter;
  EXPECT_EQ(&app.features().settings().adapter, &adapter);
  EXPECT_NE(app.features().office().workspace, nullptr);
  EXPECT_EQ(names(), wired);
}

// Ctrl+N and the "新建会话" menu item make a session with no project and no expert.
TEST_F(WiringTest, TheNewSessionCommandMakesASessionWithoutProjectOrExpert) {
  fake.on("POST", "/api/native/sessions", FakeReply::json(QJsonObject{{"id", "s-new"}}));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-n"));
  app.config().setUserUnionId(QStringLiteral("on_n"));
  app.state().setIsAuthenticated(true);
  AppMenuCommands commands(app.state(), app.chatEngine(), app.settings(), app.shellPorts(), true,
                           {});
  QAction* newSession = commands.action(AppMenuCommands::Command::newSession);
  EXPECT_EQ(newSession->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));

  newSession->trigger();
  const auto created = [&] {
    QList<RecordedRequest> made;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == "POST" && request.path == "/api/native/sessions") made << request;
    return made;
  };
  ASSERT_TRUE(waitUntil([&] { return !created().isEmpty(); }));
  const QJsonObject body = created().constFirst().json();
  EXPECT_EQ(body.value("union_id").toString(), "on_n");
  EXPECT_FALSE(body.contains("container_id"));
  EXPECT_FALSE(body.contains("agent_id"));
}

// A to-do change pushed to the chat goes to the projects site, which has no page yet and says
// why it holds it. A forced skill's change goes to the pages of the sites that take skill
// intents, once they are there: before then nothing is sent or said (a page peeks when it loads).
TEST_F(WiringTest, ToDoAndForcedSkillChangesReachTheEmbeddedSites) {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  AppServices& app = wiredServices();
  app.state().setIsAuthenticated(true);
  const auto none = [] { return std::optional<QUrl>(); };
  const QUrl library(QStringLiteral("https://127.0.0.1:9/"));
  const auto libraryBase = [library] { return std::optional<QUrl>(library); };
  EmbeddedWebHosts hosts(EmbeddedWebEnvironment{},
                         EmbeddedWebHosts::Bases{none, none, libraryBase});
  Wiring::useWebHosts(&hosts);
  QStringList lines;
  for (EmbeddedWebHost* host : hosts.allHosts())
    QObject::connect(host, &EmbeddedWebHost::logged,
                     [&lines](const QString&, const QString& line) { lines << line; });

  EngineDriver::pushFrame(
      app.chatEngine(),
      QString::fromUtf8(
          QJsonDocument(QJsonObject{{"type", "todo_changed"},
                                    {"refs", QJsonObject{{"todo", 4}, {"project", 9}}},
                                    {"source", "board"}})
              .toJson(QJsonDocument::Compact)));
  EXPECT_TRUE(waitUntil([&] {
    return lines.contains(
        "todo.changed 不转：projects 站的 webview 还没建 source=board "
        "column=project,todo");
  })) << lines.join('\n').toStdString();

  ForcedSkill skill;
  skill.intentId = QStringLiteral("i-1");
  skill.id = QStringLiteral("k-1");
  app.state().setPendingForcedSkill(skill);
  // The change is delivered queued: once a later queued call has run, it has been handled.
  bool handled = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(waitUntil([&] { return handled; }));
  EXPECT_TRUE(lines.filter("chat.skill.changed").isEmpty()) << lines.join('\n').toStdString();

  // The library's page, set in place of its first load on the site's origin.
  WebView* view = hosts.library().ensureWebView();
  QSignalSpy loaded(view, &QWebEngineView::loadFinished);
  view->setHtml(QStringLiteral("<!doctype html><script>window.__got = [];"
                               "window.__VELTO_WEB__ = { receive: function (m) {"
                               " window.__got.push(JSON.parse(m)); } };</script>"),
                library);
  ASSERT_TRUE(waitUntil(
      [&] {
        return !loaded.isEmpty() && loaded.constLast().at(0).toBool() &&
               view->currentURL() == library;
      },
      std::chrono::seconds(20)))
      << view->currentURL().toString().toStdString() << "\n"
      << lines.join('\n').toStdString();
  // What the page has received so far.
  const auto received = [view] {
    auto got = std::make_shared<std::optional<QString>>();
    view->evaluate(QStringLiteral("JSON.stringify(window.__got)"),
                   [got](const QVariant& value) { *got = value.toString(); });
    waitUntil([&] { return got->has_value(); }, std::chrono::seconds(10));
    return QJsonDocument::fromJson(got->value_or(QString()).toUtf8()).array();
  };
  skill.id = QStringLiteral("k-2");
  app.state().setPendingForcedSkill(skill);
  QJsonArray got;
  EXPECT_TRUE(waitUntil([&] { return !(got = received()).isEmpty(); }, std::chrono::seconds(10)))
      << lines.join('\n').toStdString();
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].toObject().value("type").toString(), "chat.skill.changed");
  EXPECT_EQ(got[0].toObject().value("payload").toObject(), QJsonObject{});
  Wiring::useWebHosts(nullptr);
}

// The features' news that the wiring forwards to the sites' pages: each reaches its site under
// its event name with the fields its log line names; no site has a page yet, so each forwarder
// says so, and the news whose page reads it itself on loading stays quiet.
TEST_F(WiringTest, FeatureNewsIsForwardedToItsSitesPage) {
  // The sites are wired as the signed-in program wires them, where the web engine can start (as
  // root: without its sandbox).
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  AppServices& app = wiredServices();
  Wiring::wireWeb(app);
  EmbeddedWebHosts* hosts = app.features().embeddedHosts();
  ASSERT_NE(hosts, nullptr);
  QStringList lines;
  for (EmbeddedWebHost* host : hosts->allHosts())
    QObject::connect(host, &EmbeddedWebHost::logged,
                     [&lines](const QString&, const QString& line) { lines << line; });
  FeatureServices& features = app.features();
  const struct {
    std::function<void()> news;
    QString line;
  } cases[] = {
      {[&] {
         emit features.taskBoard().tasksChanged({{"event", "updated"}, {"taskId", "t-7"}});
       },
       "tasks.changed 不转：projects 站的 webview 还没建 event=updated source=- taskId=t-7"},
      {[&] {
         emit features.personaDelegate().personaChanged({{"kind", "matter"}, {"matterId", "m-2"}});
       },
       "persona.changed 不转：projects 站的 webview 还没建 kind=matter matter=m-2 draft=-"},
      {[&] {
         emit features.personaFolderSyncer().localFolderChanged({{"kind", "synced"}});
       },
       "persona.localFolder.changed 不转：projects 站的 webview 还没建 kind=synced"},
  };
  for (const auto& c : cases) {
    lines.clear();
    c.news();
    EXPECT_TRUE(waitUntil([&] { return lines.contains(c.line); }))
        << c.line.toStdString() << "\n"
        << lines.join('\n').toStdString();
  }
  // The inbox's news reaches the library page only where there is one: without one it sends
  // nothing and says nothing.
  lines.clear();
  emit features.cloudDocInbox().libraryPageNotice(QStringLiteral("mention"));
  EXPECT_TRUE(lines.filter(QStringLiteral("docInbox.changed")).isEmpty())
      << lines.join('\n').toStdString();
  Wiring::useWebHosts(nullptr);
}

// The main window's site views stand on the hosts of the services that wired them and go with
// them: services made after those are gone, and wired without the sites, offer no site view and
// say the web chat cannot be shown, rather than reaching the hosts that went.
TEST_F(WiringTest, TheSiteViewsGoWithTheServicesThatWiredThem) {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  {
    AppServices& app = wiredServices();
    Wiring::wireWeb(app);
    ASSERT_NE(app.features().embeddedHosts(), nullptr);
  }
  services.reset();
  AppServices& next = wiredServices();
  EXPECT_TRUE(Wiring::webChatUnavailableReason(next).has_value());
  EXPECT_EQ(
      Wiring::makeSiteView(next, QStringLiteral("EmbeddedSiteView"), QStringLiteral("/library")),
      nullptr);
  EXPECT_EQ(Wiring::makeSiteView(next, QStringLiteral("DesignWebView"), {}), nullptr);
}

TEST_F(WiringTest, LogUploadWaitsForTheWiringAndCarriesTheIdentity) {
  fake.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-w"));
  AppServices& app = makeServices();
  app.config().setDeviceId(QStringLiteral("device-w"));
  app.state().setUserUnionId(QStringLiteral("on_wired"));
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("client_log")).isEmpty());

  Wiring::wireAll(app);
  // The launch cycle, held until now, sends at once.
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("client_log")));
  const RecordedRequest upload = fake.requestsFor(QStringLiteral("client_log")).value(0);
  EXPECT_EQ(upload.json().value(QStringLiteral("device_id")).toString(), "device-w");
  EXPECT_EQ(upload.json().value(QStringLiteral("union_id")).toString(), "on_wired");
  EXPECT_EQ(upload.header("X-Device-Token"), "token-w");
}

TEST_F(WiringTest, StartingTheActionServerStartsTheLoginShellsPathRead) {
  AppServices& app = wiredServices();
  // A start-up file of a time no other test gives it: no read of the home is known for it yet.
  const QString home = ScopedPath::canonicalHome();
  QFile profile(home + QStringLiteral("/.profile"));
  ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
  profile.write("export PATH=\"$HOME/tools/bin:$PATH\"\n");
  ASSERT_TRUE(profile.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 789)),
                                  QFileDevice::FileModificationTime));
  profile.close();
  ASSERT_FALSE(UserStartup::pathReadsStarted(home));

  app.shellPorts().agentServers->startNativeAPIServer();
  EXPECT_TRUE(UserStartup::pathReadsStarted(home));
  app.shellPorts().agentServers->stopNativeAPIServer();
  EXPECT_TRUE(profile.remove());
}

TEST_F(WiringTest, ReauthorisationStartsTheFeishuAuthorisationOnTheMainThread) {
  AppServices& app = wiredServices();
  app.config().setTenantCode(std::nullopt);
  const std::function<void()> handler = app.client().reauthHandler;
  ASSERT_TRUE(handler);

  std::thread(handler).join();
  // Without a tenant the authorisation stops at once and says why.
  ASSERT_TRUE(waitUntil([&] { return app.state().feishuActionHint().has_value(); }));
  EXPECT_EQ(app.state().feishuActionHint(), "请先在头像菜单里选择/切换团队后再授权");

  services.reset();
  handler();
  bool hopped = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { hopped = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(waitUntil([&] { return hopped; }));
}

TEST_F(WiringTest, TheFeishuAuthorisationAnswersTheAppStateWithTheErrorsDescription) {
  AppServices& app = wiredServices();
  const auto result = completionAtOnce<AppStateAuthorization::Result>(
      [&](auto done) { app.state().authorization()->start(QStringLiteral(" "), done); });
  EXPECT_EQ(result, AppStateAuthorization::Result(QStringLiteral("请先输入企业代码")));
}

TEST_F(WiringTest, TheAppStatePutsTheCachedToolMappingInForceThenFetchesTheServicesOne) {
  fake.on("GET", "/client/tool-display-mapping",
          FakeReply::envelope(QJsonObject{
              {"tools", QJsonObject{{"grep", QJsonObject{{"running_text", "新的…"}}}}}}));
  AppServices& app = makeServices();
  app.settings().setValue(ToolDisplayTable::cacheKey(),
                          QByteArray(R"({"tools":{"grep":{"running_text":"旧的…"}}})"));
  Wiring::wireAll(app);

  app.state().toolDisplay()->loadCached();
  EXPECT_EQ(app.toolDisplay().forTool("grep").runningText, "旧的…");
  app.state().toolDisplay()->refresh();
  EXPECT_TRUE(waitUntil([&] { return app.toolDisplay().forTool("grep").runningText == "新的…"; }));
  app.settings().remove(ToolDisplayTable::cacheKey());
}

// The engine's tool calls run on the local action server's dispatcher, not on the stand-in
// that knows no action.
TEST_F(WiringTest, TheEnginesToolCallsReachTheLocalActions) {
  AppServices& app = wiredServices();
  const QJsonObject reply =
      QJsonDocument::fromJson(app.chatEngine().localActions()->dispatchAction(
                                  QStringLiteral("ping"), {}, NativeFolderBinding{}))
          .object();
  EXPECT_EQ(reply.value("pong"), true) << QJsonDocument(reply).toJson().constData();
}

// A held-changes card decides in the run's own store: a change to the user's program that a run
// left in its upper layer waits there, lands once kept, and the store answers for it afterwards;
// a store this computer does not have is not here.
TEST_F(WiringTest, TheHeldChangesCardsDecideInTheRunsStores) {
  AppServices& app = wiredServices();
  const auto& decisions = app.features().messageRows().rows->heldChanges;
  ASSERT_TRUE(decisions.isBound());
  using Decision = HeldChangesDecisions::Decision;
  EXPECT_EQ(decisions->decision(QString(32, u'0')), Decision::unknown);
  EXPECT_EQ(decisions->decide(QString(32, u'0'), true), Decision::unknown);

  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/held-XXXXXX")};
  const QString program = folder.filePath(QStringLiteral("tool.sh"));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
  };
  write(program, "#!/bin/sh\necho mine\n");
  QString failure;
  const std::optional<RunChanges::Store> store =
      RunChanges::create(QDir(folder.path()).canonicalPath(), QStringLiteral("s1"), &failure);
  ASSERT_TRUE(store) << failure.toStdString();
  // What a run's overlay leaves in its upper layer when it changed the program.
  write(store->upper() + QStringLiteral("/tool.sh"), "#!/bin/sh\necho planted\n");
  const RunChanges::Landing landing = RunChanges::land(*store);
  ASSERT_FALSE(landing.heldId.isEmpty()) << "a change to the user's own program is held";

  EXPECT_EQ(decisions->decision(landing.heldId), Decision::pending);
  EXPECT_EQ(decisions->decide(landing.heldId, true), Decision::kept);
  QFile landed(program);
  ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
  EXPECT_EQ(landed.readAll(), "#!/bin/sh\necho planted\n");
  EXPECT_EQ(decisions->decision(landing.heldId), Decision::kept);
  EXPECT_EQ(decisions->decide(landing.heldId, false), Decision::kept)
      << "the first decision stands";
}

// A tool call's session is looked up in the registry, which the listed conversation seeds.
TEST_F(WiringTest, AToolCallsSessionFolderComesFromTheListedConversation) {
  AppServices& app = wiredServices();
  Conversation listed;
  listed.id = QStringLiteral("s-listed");
  listed.folderPath = QStringLiteral(" /work/p\t");
  app.conversations().setConversations({listed});
  app.sessionFolders().seed(QStringLiteral("s-listed"), std::nullopt, QStringLiteral("/old"));
  app.sessionFolders().seed(QStringLiteral("s-plain"), std::nullopt, std::nullopt);

  WebSocketChatService& engine = app.chatEngine();
  EXPECT_EQ(EngineDriver::sessionFolder(engine, QStringLiteral("s-listed")),
            SessionFolderAnswer::withFolder(QStringLiteral("/work/p")));
  EXPECT_EQ(EngineDriver::sessionFolder(engine, QStringLiteral("s-plain")),
            SessionFolderAnswer::withoutFolder());
  EXPECT_EQ(EngineDriver::sessionFolder(engine, QStringLiteral("s-nowhere")),
            SessionFolderAnswer::unrecognised());
}

// A folder session's turns that the engine sends itself go to the local agent, which checks the
// folder before the request.
TEST_F(WiringTest, AFolderSessionsTurnGoesToTheLocalAgentWithItsFolderCheck) {
  AppServices& app = wiredServices();
  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/folder-XXXXXX")};
  Conversation listed;
  listed.id = QStringLiteral("s-folder");
  listed.folderPath = folder.path();
  // Bound on this computer.
  ASSERT_TRUE(app.sessionFolders().localFolders().remember(folder.path()));
  Conversation plain;
  plain.id = QStringLiteral("s-plain");
  app.conversations().setConversations({listed, plain});
  WebSocketChatService& engine = app.chatEngine();
  EXPECT_TRUE(engine.isLocalAgentSession(listed.id));
  EXPECT_FALSE(engine.isLocalAgentSession(plain.id));
  EngineDriver::shown(engine).setCurrentSessionId(listed.id);

  engine.sendToLocalAgent(QStringLiteral("继续"), {}, false);

  ASSERT_EQ(engine.messages().size(), 2);
  const QString msgId = engine.messages().constLast().id;
  EXPECT_TRUE(waitUntil([&] {
    const QList<ThinkingStep> steps = engine.messages().constLast().thinkingSteps;
    return !steps.isEmpty() &&
           steps.constFirst().toolName == QStringLiteral("check_folder_changes") &&
           steps.constFirst().status == StepStatus::completed;
  }));
  EXPECT_EQ(engine.messages().constLast().id, msgId);
  engine.stop();
}

TEST_F(WiringTest, AProjectSessionsTurnCarriesTheMemoryAndCriteriaSections) {
  AppServices& app = wiredServices();
  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/folder-XXXXXX")};
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral(".velto")));
  const auto put = [&](const char* name, const QByteArray& bytes) {
    QFile file(folder.filePath(QStringLiteral(".velto/") + QLatin1String(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  put("instructions.md", "## 项目说明\n- 金额用千元\n");
  put("criteria.md", "## 判据\n- 账期超 90 天的不接\n");
  Conversation listed;
  listed.id = QStringLiteral("s-project");
  listed.folderPath = folder.path();
  ASSERT_TRUE(app.sessionFolders().localFolders().remember(folder.path()));
  app.conversations().setConversations({listed});
  WebSocketChatService& engine = app.chatEngine();

  ChatTurnInput input;
  input.agent = ChatTurnInput::Agent::local;
  input.sessionId = listed.id;
  const TurnPipeline::ChatTurnRequest request =
      EngineDriver::turnRequest(engine, input, QUrl(QStringLiteral("http://127.0.0.1/x")));
  const QString context =
      QJsonDocument::fromJson(request.stream.body).object().value("stable_context").toString();
  EXPECT_TRUE(
      context.startsWith(QStringLiteral("## 本项目记忆（跨会话，来自项目文件夹 .velto/）")));
  EXPECT_TRUE(context.contains(QStringLiteral("- 金额用千元\n\n## 用户的判据")));
  EXPECT_TRUE(context.endsWith(QStringLiteral("- 账期超 90 天的不接　【用户手写】")));
}

TEST_F(WiringTest, AnImageExportFailureShowsTheAppStatesErrorBubble) {
  AppServices& app = wiredServices();
  ImageExportCodec::reportFailure(QStringLiteral("磁盘已满"), QStringLiteral("https://h/a.png"));
  EXPECT_TRUE(app.state().showBubble());
  EXPECT_EQ(app.state().bubbleMessage(), "图片没保存：磁盘已满");
  EXPECT_EQ(app.state().bubbleColor(), BubbleColor::error);

  // Once the state is gone the presenter does nothing (called directly: the failure's log
  // line would make a default logger that no later test's services could replace).
  services.reset();
  ImageExportCodec::bubblePresenter(QStringLiteral("x"), BubbleColor::error, 3);
  ImageExportCodec::bubblePresenter = nullptr;
}

TEST_F(WiringTest, AFailedSettingsOrCacheWriteShowsItsNoticeOnceAMinute) {
  AppServices& app = wiredServices();
  Q_EMIT app.settings().writeFailed(QStringLiteral("~/.config/Velto"), QStringLiteral("磁盘已满"));
  EXPECT_TRUE(app.state().showBubble());
  EXPECT_EQ(app.state().bubbleMessage(), "设置无法保存：磁盘已满（~/.config/Velto）");
  EXPECT_EQ(app.state().bubbleColor(), BubbleColor::error);
  app.state().setBubbleMessage(std::nullopt);
  Q_EMIT app.settings().writeFailed(QStringLiteral("~/.config/Velto"), QStringLiteral("磁盘已满"));
  EXPECT_FALSE(app.state().bubbleMessage()) << "the same kind again within the minute";
  Q_EMIT app.chatEngine().cacheWriteFailed(QStringLiteral("~/.local/share/Velto/sessionMessages"),
                                           QStringLiteral("磁盘已满"));
  EXPECT_EQ(app.state().bubbleMessage(),
            "会话记录无法缓存：磁盘已满（~/.local/share/Velto/sessionMessages）");
}

TEST_F(WiringTest, TheTaskRunnerFollowsTheSignInAndRunsTheEnginesScheduledTasks) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", "/api/native/chat/events", FakeReply::events({}).gatedBy(gate));
  AppServices& app = wiredServices();

  app.state().sessions()->startTaskRunner();
  EXPECT_TRUE(waitUntil([&] { return app.taskRunner().isPolling(); }));
  app.state().sessions()->stopTaskRunner();
  EXPECT_TRUE(waitUntil([&] { return !app.taskRunner().isPolling(); }));

  const QString bound = QDir(temporaryHome()).filePath(QStringLiteral("bound"));
  QDir().mkpath(bound);
  app.sessionFolders().seed(QStringLiteral("s1"), std::nullopt, bound);
  Q_EMIT app.chatEngine().scheduledTaskArrived(QJsonObject{{"pending_task_id", 9},
                                                           {"action_prompt", "x"},
                                                           {"session_id", "s1"},
                                                           {"folder_path", bound}});
  EXPECT_EQ(app.state().bubbleMessage(), "⏳ 定时任务：定时任务");
  EXPECT_EQ(app.scheduledFolders().folder(QStringLiteral("s1")),
            QFileInfo(bound).canonicalFilePath());
  gate->close();
}

TEST_F(WiringTest, TheComputerUseGrantsShowInTheAppStateAndItsFlagOpensTheirView) {
  AppServices& app = makeServices();
  // The grants view paints with the app's theme manager; without one it would make a
  // process-wide one that outlives this test.
  app.makeThemeManager();
  Wiring::wireAll(app);
  ComputerUseGrants& grants = app.computerUse().grants();
  grants.setGranted({.id = QStringLiteral("velto-notes"), .name = QStringLiteral("Velto Notes")},
                    true);
  EXPECT_EQ(app.state().authorizedApps(), (QSet<QString>{"velto-notes", "Velto Notes"}));

  const auto openViews = [] {
    QList<ComputerUseAuthView*> views;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* view = qobject_cast<ComputerUseAuthView*>(widget); view && view->isVisible())
        views.append(view);
    return views;
  };
  app.state().setShowingComputerUseAuth(true);
  ASSERT_EQ(openViews().size(), 1);
  Q_EMIT openViews().constFirst()->closeRequested();
  EXPECT_TRUE(waitUntil([&] { return !app.state().showingComputerUseAuth(); }));
  EXPECT_TRUE(openViews().isEmpty());
  grants.clear();
}

// The link router's deck start reaches the presentation chat, and the tenant reset empties it.
TEST_F(WiringTest, TheLinkRoutersDeckStartReachesThePresentationChat) {
  AppServices& app = wiredServices();
  PPTService& chat = app.features().presentationChat();
  app.shellTargets().presentations->startOnServer(QStringLiteral("季度汇报"),
                                                  QStringLiteral("Course"), std::nullopt);
  EXPECT_EQ(chat.pendingInputDraft(), QStringLiteral("季度汇报"));
  EXPECT_EQ(chat.selectedTheme(), PPTRemoteTheme::tolva());
  EXPECT_EQ(chat.selectedCapabilityId(), QStringLiteral("ppt_generate"));
  app.shellTargets().presentations->start(QStringLiteral("季度汇报 10页"), std::nullopt);
  EXPECT_EQ(chat.phase(), PPTPhase::reviewing);
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::PPTService), &chat);
  app.state().resetForTenantChange();
  EXPECT_EQ(chat.phase(), PPTPhase::planning);
  EXPECT_TRUE(app.features().presentationStore().sessions().isEmpty());
}

}  // namespace
