// The app's life events on its own services, with recording fakes in place of the areas the
// shell calls that are not built yet: the launch order, the reopen, the deferred quit, files
// and links handed to the app.
#include "AppServicesTestBed.h"

#include "FakeShellPorts.h"
#include "app/AppDelegate.h"
#include "app/FloatingWindow.h"
#include "app/MenuBarManager.h"
#include "app/ShellPorts.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Wiring.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <atomic>

namespace {

// Office editors that stay open until the test answers their close.
class OpenOfficeEditors final : public AppStateOfficeEditors {
 public:
  explicit OpenOfficeEditors(std::function<void(std::function<void(bool)>)> close)
      : close_(std::move(close)) {}
  bool hasOpenEditors() const override { return true; }
  void closeAll(std::function<void(bool)> done) override { close_(std::move(done)); }

 private:
  std::function<void(std::function<void(bool)>)> close_;
};

class AppDelegateTest : public AppServicesTestBed {
 protected:
  // Every hook of the shell records its name (and its argument) in `calls`.
  void recordShellPorts(ShellPorts& shell) {
    auto hooks = std::make_shared<FakeShellPorts>();
    const auto step = [this](const char* name) { return [this, name] { calls << name; }; };
    hooks->markMilestone = [this](const QString& milestone) { calls << milestone; };
    hooks->installCrashCapture = step("installCrashCapture");
    hooks->startWatchdogs = step("startWatchdogs");
    hooks->recordStartupPermissionSnapshot = step("recordStartupPermissionSnapshot");
    hooks->startScreenshotService = step("startScreenshotService");
    hooks->startNativeAPIServer = step("startNativeAPIServer");
    hooks->stopScreenshotService = step("stopScreenshotService");
    hooks->stopNativeAPIServer = step("stopNativeAPIServer");
    hooks->removeSnapshotOrphans = [this] { orphansRemoved = true; };
    hooks->startBrowserBridge = step("startBrowserBridge");
    hooks->requestNotificationPermission = step("requestNotificationPermission");
    hooks->startPersonaServices = step("startPersonaServices");
    hooks->startCloudDocInbox = step("startCloudDocInbox");
    hooks->scheduleEnvironmentSnapshots = [this](const QString& requests) {
      calls << "scheduleEnvironmentSnapshots " + requests;
    };
    hooks->openOfficeDocument = [this](const QString& path) {
      calls << "openOfficeDocument " + path;
    };
    hooks->routeLink = [this](const QUrl& link) { calls << "routeLink " + link.toString(); };
    hooks->attachMascot = [this](QWidget* window) {
      calls << "attachMascot " + window->objectName();
    };
    hooks->startMascot = step("startMascot");
    hooks->ingest = [this](const QString& text, const QStringList& files) {
      calls << "ingest " + text + " " + files.join(',');
    };
    hooks->ingestHandedOver = [this](const QString& text, const QStringList& files) {
      calls << "ingestHandedOver " + text + " " + files.join(',');
    };
    FakeShellPorts::bindTo(hooks, shell);
  }

  // Opens the main window and closes it, past the turn after the close that looks at what is
  // left on screen.
  static bool openAndCloseMainWindow(AppServices& app) {
    app.windows().openMainWindow();
    const QPointer<QWidget> window = app.windows().mainWindow();
    if (!window) return false;
    window->close();
    if (!waitUntil([&] { return window.isNull(); })) return false;
    QCoreApplication::processEvents();
    return true;
  }

  QStringList calls;
  std::atomic<bool> orphansRemoved{false};
  int quits = 0;
};

TEST_F(AppDelegateTest, LaunchRunsEveryStepInItsFixedOrder) {
  AppServices& app = wiredServices();
  recordShellPorts(app.shellPorts());
  QObject::connect(&app.windows(), &MainWindowManager::windowCreated,
                   [this] { calls << "openMainWindow"; });
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  // A temporary file that a crash cut short ten minutes ago: the start's sweep takes it.
  QDir().mkpath(Paths::configDirectory());
  QFile leftover(Paths::configDirectory() + "/.settings.ini.velto-1a2b.tmp");
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  ASSERT_TRUE(leftover.setFileTime(QDateTime::currentDateTime().addSecs(-600),
                                   QFileDevice::FileModificationTime));
  leftover.close();
  LogCapture sweepLog(QStringLiteral("Launch"));

  delegate.begin();
  delegate.willFinishLaunching();
  delegate.didFinishLaunching({"Velto", "--open-office", "/docs/a.docx", "--open-office", "/b"},
                              QStringLiteral("/tmp/s.png:chat"));
  ASSERT_TRUE(waitUntil([&] { return calls.contains("startup_auth_state_restored"); }));
  EXPECT_TRUE(waitUntil([&] { return orphansRemoved.load(); }));
  EXPECT_TRUE(waitUntil(
      [&] { return sweepLog.messages() == QStringList{"清理中断写入留下的临时文件 1 个"}; }));
  EXPECT_FALSE(leftover.exists());

  const QStringList expected = {
      // Before the windows.
      "startup_begin", "installCrashCapture", "startup_theme_applied", "startWatchdogs",
      "startBrowserBridge",
      // After them, at once.
      "requestNotificationPermission", "startPersonaServices", "startCloudDocInbox",
      "scheduleEnvironmentSnapshots /tmp/s.png:chat",
      // The first services, queued at construction, run before anything queued later.
      "startScreenshotService", "startNativeAPIServer", "startup_services_initialized",
      "openOfficeDocument /docs/a.docx", "startup_main_window_shown", "openMainWindow",
      // The floating window's set-up, then the sign-in check once the keyring is loaded.
      "startup_floating_window_shown", "attachMascot floating", "startup_auth_state_restored"};
  EXPECT_EQ(calls, expected);
  // Switched off (the default of a first launch), the floating window stays hidden and the
  // mascot does not start; the main window shows the login view.
  ASSERT_TRUE(delegate.floatingWindow());
  EXPECT_FALSE(delegate.floatingWindow()->isVisible());
  ASSERT_TRUE(app.windows().mainWindow());
  EXPECT_TRUE(app.windows().mainWindow()->isVisible());
  EXPECT_TRUE(waitUntil([&] { return app.windows().isOpen(); }));

  // A second set-up of the floating window only logs.
  LogCapture log(QStringLiteral("App"));
  delegate.configureFloatingWindow();
  EXPECT_EQ(log.messages(), QStringList{"⚠️ 悬浮窗已配置，跳过重复初始化"});

  // The shutdown stops the services after the log's flush, in order.
  calls.clear();
  delegate.willTerminate();
  EXPECT_EQ(calls, (QStringList{"stopScreenshotService", "stopNativeAPIServer"}));
}

TEST_F(AppDelegateTest, AReopenBringsTheFloatingWindowWhenItIsOnElseTheMainWindow) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp);
  delegate.willFinishLaunching();
  LogCapture floatingLog(QStringLiteral("FloatingWindow"));
  delegate.configureFloatingWindow();
  // Placed 20 in from the right and bottom, its ball's top 16 above the mascot's frame.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint at(available.right() + 1 - 100, available.bottom() + 1 - 20 - 80 - 16);
  EXPECT_EQ(delegate.floatingWindow()->pos(), at);
  EXPECT_EQ(floatingLog.messages(),
            QStringList{QStringLiteral("✓ 窗口已配置（默认隐藏），位置: (%1, %2), 大小: (80, 80)")
                            .arg(at.x())
                            .arg(at.y())});

  app.menuBar().setFloatingWindowVisible(true);
  delegate.reopen();
  EXPECT_TRUE(delegate.floatingWindow()->isVisible());
  EXPECT_EQ(app.windows().mainWindow(), nullptr);

  app.menuBar().setFloatingWindowVisible(false);
  delegate.handOver({"Velto"}, QStringLiteral("/"));
  ASSERT_TRUE(app.windows().mainWindow());
  EXPECT_TRUE(app.windows().mainWindow()->isVisible());
}

TEST_F(AppDelegateTest, AClosedMainWindowIsNeverUsedAndTheNextOpeningMakesANewOne) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp);
  // With a tray the app stays behind its icon.
  delegate.setTrayAvailable([] { return true; });
  delegate.willFinishLaunching();
  app.windows().openMainWindow();
  const QPointer<QWidget> first = app.windows().mainWindow();
  ASSERT_TRUE(first);
  first->close();
  ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
  EXPECT_EQ(app.windows().mainWindow(), nullptr);
  app.state().activation()->activateApp();  // nothing to bring forward, nothing made

  app.windows().openMainWindow();
  ASSERT_TRUE(app.windows().mainWindow());
  EXPECT_TRUE(app.windows().mainWindow()->isVisible());
  EXPECT_TRUE(app.windows().isOpen());
}

// On a desktop without a tray nothing on screen brings a hidden app back: closing its last
// window quits, through the same steps as the quit command; another window left open, or a
// tray, keeps it running.
TEST_F(AppDelegateTest, ClosingTheLastWindowWithoutATrayQuits) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  bool tray = false;
  delegate.setTrayAvailable([&tray] { return tray; });
  delegate.willFinishLaunching();
  const struct {
    const char* name;
    bool tray;
    bool otherWindow;
    int quits;
  } cases[] = {
      {"no tray", false, false, 1},
      {"a tray", true, false, 0},
      {"another window still open", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quits = 0;
    tray = c.tray;
    QWidget other;
    if (c.otherWindow) other.show();
    ASSERT_TRUE(openAndCloseMainWindow(app));
    EXPECT_EQ(quits, c.quits);
  }
}

// A window that outlived the main window is then the only thing on screen: when it goes too,
// closed or hidden, nothing is left to bring the app back, so without a tray the app quits.
TEST_F(AppDelegateTest, WithoutATrayTheLastWindowToGoAfterTheMainWindowQuits) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  delegate.setTrayAvailable([] { return false; });
  delegate.willFinishLaunching();
  delegate.configureFloatingWindow();
  // The set-up opens the main window on the next turn.
  ASSERT_TRUE(waitUntil([&] { return app.windows().mainWindow() != nullptr; }));
  const struct {
    const char* name;
    bool floating;  // the floating window outlives it, else another window does
  } cases[] = {{"the floating window switched off", true}, {"another window closed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quits = 0;
    QWidget other;
    if (c.floating)
      app.menuBar().toggleFloatingWindow();
    else
      other.show();
    QWidget* survivor = c.floating ? static_cast<QWidget*>(delegate.floatingWindow()) : &other;
    ASSERT_TRUE(waitUntil([&] { return survivor->isVisible(); }));
    ASSERT_TRUE(openAndCloseMainWindow(app));
    EXPECT_EQ(quits, 0);  // still on screen

    if (c.floating)
      app.menuBar().toggleFloatingWindow();
    else
      other.close();
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
  }
}

TEST_F(AppDelegateTest, QuitWaitsForTheOfficeEditorsAndARefusalCancelsIt) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  delegate.requestQuit();
  EXPECT_EQ(quits, 1) << "no editor open: at once";

  std::function<void(bool)> answer;
  int closeRequests = 0;
  app.state().officeEditors().bind(
      std::make_shared<OpenOfficeEditors>([&](std::function<void(bool)> done) {
        ++closeRequests;
        answer = std::move(done);
      }));
  int cancelled = 0;
  QObject::connect(&delegate, &AppDelegate::quitCancelled, [&] { ++cancelled; });

  delegate.requestQuit();
  delegate.requestQuit();
  EXPECT_EQ(closeRequests, 1) << "a quit waiting for the editors is not asked again";
  EXPECT_EQ(quits, 1);
  answer(false);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(cancelled, 1);

  delegate.requestQuit();
  answer(true);
  EXPECT_EQ(quits, 2);
}

// A termination signal's quit closes the editors through the workspace's close that asks
// nothing, never the quit command's, which may ask; it quits once they have, and a second
// signal's call starts nothing more.
TEST_F(AppDelegateTest, ASignalsQuitClosesTheEditorsWithoutAskingAndQuitsOnce) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  int askingCloses = 0;
  app.state().officeEditors().bind(
      std::make_shared<OpenOfficeEditors>([&](std::function<void(bool)>) { ++askingCloses; }));
  auto workspace = std::make_shared<FakeShellPorts>();
  int quietCloses = 0;
  std::function<void()> closed;
  workspace->closeEditorsForQuit = [&](std::function<void()> done) {
    ++quietCloses;
    closed = std::move(done);
  };
  FakeShellPorts::bindTo(workspace, app.shellPorts());

  delegate.endOnSignal();
  delegate.endOnSignal();
  EXPECT_EQ(quietCloses, 1);
  EXPECT_EQ(quits, 0) << "the editors close first";
  ASSERT_TRUE(closed);
  closed();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(askingCloses, 0);
}

// A signal that lands inside a modal panel's loop (an editor's 另存为 panel, its caller's
// frames beneath it, the panel on the caller's stack) answers the panel with its cancel, and the
// editors close, and the app quits, only once that loop has let go: the window the panel
// belongs to goes with the editors.
TEST_F(AppDelegateTest, ASignalInsideAModalPanelsLoopClosesThePanelBeforeTheEditors) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  auto workspace = std::make_shared<FakeShellPorts>();
  bool inPanel = false;
  int closes = 0;
  int closesInPanel = 0;
  workspace->closeEditorsForQuit = [&](std::function<void()> done) {
    ++closes;
    if (inPanel) ++closesInPanel;
    done();
  };
  FakeShellPorts::bindTo(workspace, app.shellPorts());
  QWidget window;
  window.show();
  QTimer::singleShot(0, &delegate, [&] { delegate.endOnSignal(); });
  int answer = -1;
  {
    QDialog panel(&window);
    // Only so a panel left open cannot hold the test for good.
    QTimer::singleShot(10'000, &panel, &QDialog::reject);
    inPanel = true;
    answer = panel.exec();
    inPanel = false;
  }
  ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
  EXPECT_EQ(answer, QDialog::Rejected);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(closesInPanel, 0) << "the editors closed while the panel's loop still ran";
}

TEST_F(AppDelegateTest, FilesOpenInTurnAndAFailureShowsOneWarningToast) {
  AppServices& app = wiredServices();
  AppDelegate delegate(app, *qApp);
  QStringList opened;
  auto opener = std::make_shared<FakeShellPorts>();
  FakeShellPorts::bindTo(opener, app.shellPorts());
  opener->openFile = [&](const QString& path, std::function<void(const QString&)> done) {
    opened << path;
    done(path.endsWith("b.docx") ? QStringLiteral("文件已损坏") : QString());
  };
  QStringList bubbles;
  QObject::connect(&app.state(), &AppState::bubbleMessageChanged,
                   [&] { bubbles << app.state().bubbleMessage().value_or(QString()); });
  bool replied = false;
  delegate.openFiles({"/d/a.docx", "/d/b.docx", "/d/c.docx"}, [&] { replied = true; });
  EXPECT_EQ(opened, (QStringList{"/d/a.docx", "/d/b.docx", "/d/c.docx"}));
  EXPECT_EQ(bubbles, QStringList{"文件已损坏"});
  EXPECT_EQ(app.state().bubbleColor(), BubbleColor::warning);
  EXPECT_TRUE(replied);

  bool emptyReplied = false;
  delegate.openFiles({}, [&] { emptyReplied = true; });
  EXPECT_TRUE(emptyReplied);
}

TEST_F(AppDelegateTest, OfficeLinksOpenTheirDocumentAndOtherLinksAreLoggedAndRouted) {
  AppServices& app = wiredServices();
  recordShellPorts(app.shellPorts());
  AppDelegate delegate(app, *qApp);
  LogCapture log(QStringLiteral("App"));

  delegate.handleLink(QStringLiteral("velto://office?path=%2Fd%2Fa.docx"));
  delegate.handleLink(QStringLiteral("velto://office?path=/x&path=/y"));
  delegate.handleLink(QStringLiteral("velto://office"));
  delegate.handleLink(QStringLiteral("velto://office?path"));
  EXPECT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
  EXPECT_EQ(calls, QStringList{"openOfficeDocument /d/a.docx"});
  EXPECT_TRUE(log.messages().isEmpty());

  calls.clear();
  delegate.handleLink(QStringLiteral("velto://session?id=s1"));
  delegate.handleLink(QStringLiteral("velto://OFFICE?path=/d/a.docx"));
  EXPECT_EQ(calls, (QStringList{"routeLink velto://session?id=s1",
                                "routeLink velto://office?path=/d/a.docx"}));
  ASSERT_EQ(log.lines().size(), 2);
  EXPECT_EQ(log.lines()[0].message, "收到 velto 深链");
  EXPECT_EQ(log.lines()[0].json.value("extra").toObject().value("url").toString(),
            "velto://session?id=s1");

  // A second launch hands over its links and files the same way.
  calls.clear();
  QStringList opened;
  auto opener = std::make_shared<FakeShellPorts>();
  FakeShellPorts::bindTo(opener, app.shellPorts());
  opener->openFile = [&](const QString& path, std::function<void(const QString&)> done) {
    opened << path;
    done({});
  };
  delegate.handOver({"Velto", "velto://session?id=s2", "notes.docx"}, QStringLiteral("/home/u"));
  EXPECT_EQ(calls, QStringList{"routeLink velto://session?id=s2"});
  EXPECT_EQ(opened, QStringList{"/home/u/notes.docx"});

  // What it sends goes to the ingestion that asks first, not to the launch's own.
  calls.clear();
  delegate.handOver({"Velto", "--send-text", "看看", "--send", "a.png"}, QStringLiteral("/home/u"));
  EXPECT_EQ(calls, QStringList{"ingestHandedOver 看看 /home/u/a.png"});
}

TEST_F(AppDelegateTest, TheLaunchsOwnLinksAndSentFilesArriveOnceTheMainWindowIsThere) {
  AppServices& app = wiredServices();
  app.makeThemeManager();
  recordShellPorts(app.shellPorts());
  QObject::connect(&app.windows(), &MainWindowManager::windowCreated,
                   [this] { calls << "openMainWindow"; });
  AppDelegate delegate(app, *qApp, [this] { ++quits; });
  delegate.didFinishLaunching(
      {"Velto", "velto://session?id=1", "--send-text", "看看", "--send", "/tmp/a.png"}, {});
  ASSERT_TRUE(waitUntil([&] { return calls.contains("ingest 看看 /tmp/a.png"); }));
  const qsizetype window = calls.indexOf("openMainWindow");
  ASSERT_GE(window, 0);
  EXPECT_GT(calls.indexOf("routeLink velto://session?id=1"), window);
  EXPECT_GT(calls.indexOf("ingest 看看 /tmp/a.png"), window);
}

}  // namespace
