// The menu-bar item, ingestion and window snapshots on the app's own services: the tray menu
// follows its state, a quick off-on of the floating window keeps it, ingestion builds the first
// turn or (after a yes) the project, what a second launch of the program sends waits for a yes
// before anything is read, oversized files are refused, and snapshots write PNGs, also from a
// VELTO_SNAPSHOT launch of the program.
#include "AppServicesTestBed.h"
#include "support/BuildPaths.h"

#include "FakeShellTargets.h"
#include "app/AppDelegate.h"
#include "app/FloatingWindow.h"
#include "app/IngestService.h"
#include "app/MenuBarManager.h"
#include "app/ShellTargets.h"
#include "app/SnapshotScenes.h"
#include "app/WindowSnapshot.h"
#include "app/launch/SingleInstanceGuard.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "core/ConfigManager.h"
#include "core/LoggedText.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "support/DelayedSteps.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

qsizetype servicePosts(const FakeService& fake, const QString& path) {
  qsizetype count = 0;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "POST" && request.path == path) ++count;
  return count;
}

QStringList menuTitles(const MenuBarManager& manager) {
  QStringList titles;
  for (const QAction* action : manager.menu()->actions())
    titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return titles;
}

// The opens of one file, as the kernel reports them: whether anything read it.
class FileOpens {
 public:
  explicit FileOpens(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
  }
  ~FileOpens() { ::close(fd_); }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  int count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int opens_ = 0;
};

class ShellServicesTest : public AppServicesTestBed {
 protected:
  AppServices& start() {
    AppServices& app = wiredServices();
    app.config().setDeviceId(QStringLiteral("device-1"));
    app.config().setUserUnionId(QStringLiteral("user-1"));
    app.state().setIsAuthenticated(true);
    app.confirmAsker() = [this](const Confirmation& question, std::function<void(bool)> answer) {
      questions << question.text;
      answer(yes);
    };
    fake.on("POST", QStringLiteral("/api/native/sessions"),
            FakeReply::json(QJsonObject{{"id", "new-1"},
                                        {"title", "新对话"},
                                        {"updated_at", "2024-01-01T00:00:00Z"},
                                        {"created_at", "2024-01-01T00:00:00Z"}}));
    fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
    return app;
  }

  QString writeFile(const QString& name, const QByteArray& data) {
    const QString path = QDir(temporaryHome()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
  }

  bool yes = true;
  QStringList questions;
};

TEST_F(ShellServicesTest, TheTrayMenuFollowsItsFiveValues) {
  AppServices& app = start();
  MenuBarManager& menuBar = app.menuBar();
  menuBar.setup(app.state(), MenuBarManager::Collaborators{.updates = app.updates(),
                                                           .windows = app.windows(),
                                                           .quit = {},
                                                           .confirm = {},
                                                           .startMascot = {},
                                                           .stopMascot = {}});
  ASSERT_NE(menuBar.trayIcon(), nullptr);
  EXPECT_FALSE(menuTitles(menuBar).contains("✓ 远端服务正常"));
  app.state().setUserName(QStringLiteral("小王"));
  EXPECT_EQ(menuTitles(menuBar).value(0), "你好，小王");
  app.state().setRemoteServiceStatus(ServiceStatus::normal);
  EXPECT_TRUE(menuTitles(menuBar).contains("✓ 远端服务正常"));
  app.state().setLocalServiceStatus(ServiceStatus::error);
  EXPECT_TRUE(menuTitles(menuBar).contains("✗ 本地服务异常"));
  app.updates().setStagedVersion(QStringLiteral("9.9"));
  app.state().setUpdateReady(true);
  EXPECT_TRUE(menuTitles(menuBar).contains("🆕 新版 v9.9 已就绪，点击安装"));
  app.updates().setStagedVersion(std::nullopt);
  app.updates().setDownloadingVersion(QStringLiteral("9.10"));
  app.state().setUpdateAvailable(true);
  EXPECT_TRUE(menuTitles(menuBar).contains("⬇️ 新版 v9.10 下载中..."));
}

TEST_F(ShellServicesTest, SwitchingTheFloatingWindowOnAgainCancelsItsPendingHide) {
  AppServices& app = start();
  MenuBarManager& menuBar = app.menuBar();
  QStringList mascot;
  menuBar.setup(app.state(),
                MenuBarManager::Collaborators{.updates = app.updates(),
                                              .windows = app.windows(),
                                              .quit = {},
                                              .confirm = {},
                                              .startMascot = [&] { mascot << "start"; },
                                              .stopMascot = [&] { mascot << "stop"; }});
  menuBar.setFloatingWindowVisible(false);
  FloatingWindow floating;
  menuBar.toggleFloatingWindow();
  EXPECT_TRUE(floating.isVisible());
  EXPECT_EQ(menuTitles(menuBar).value(0), "隐藏浮动窗口");

  menuBar.toggleFloatingWindow();
  menuBar.toggleFloatingWindow();
  // Longer than the hide's delay: the window stays.
  QEventLoop wait;
  QTimer::singleShot(MenuBarManager::hideDelay * 3, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_TRUE(floating.isVisible());
  EXPECT_EQ(mascot, (QStringList{"start", "stop", "start"}));

  menuBar.toggleFloatingWindow();
  EXPECT_TRUE(waitUntil([&] { return !floating.isVisible(); }));
  EXPECT_FALSE(menuBar.isFloatingWindowVisible());
}

TEST_F(ShellServicesTest, FilesFromAnotherAppBecomeTheFirstTurnOfANewSession) {
  AppServices& app = start();
  const QString image =
      writeFile("shot.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'));
  app.ingest().ingest(std::nullopt, {image}, IngestService::Source::services);
  ASSERT_TRUE(waitUntil([&] { return !app.chatEngine().messages().isEmpty(); }));
  const auto& first = app.chatEngine().messages().front();
  EXPECT_EQ(first.text, "帮我看下这张图片");
  ASSERT_EQ(first.images.size(), 1);
  // An image goes without its path; its bytes are the file's.
  EXPECT_EQ(first.images.front().image.localPath, std::nullopt);
  EXPECT_EQ(app.chatEngine().currentSessionId(), "new-1");
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ShellServicesTest, WhatASecondLaunchSendsIsNeitherReadNorSentBeforeTheUsersYes) {
  AppServices& app = start();
  AppDelegate delegate(app, *qApp);
  // This process is the running instance; the second launch is the program itself.
  SingleInstanceGuard guard(Paths::appSupportDirectory());
  ASSERT_TRUE(guard.claim());
  QObject::connect(&guard, &SingleInstanceGuard::handOverReceived, &delegate,
                   &AppDelegate::handOver);
  LogCapture log(QStringLiteral("Ingest"));
  const QString image =
      writeFile("shot.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x'));
  FileOpens opens(image);
  const auto secondLaunch = [&] {
    QProcess launch;
    launch.setProgram(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)));
    launch.setArguments({"--send", image, "--send-text", "从沙箱里发来的"});
    launch.setStandardOutputFile(QProcess::nullDevice());
    // Let go at once, as the desktop starts it: a launch this process started and kept would be
    // refused as one of the app's own commands.
    return launch.startDetached();
  };

  yes = false;
  ASSERT_TRUE(secondLaunch());
  ASSERT_TRUE(waitUntil([&] { return !questions.isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(questions.front().contains("· " + image)) << questions.front().toStdString();
  EXPECT_TRUE(questions.front().contains("文字：从沙箱里发来的"));
  EXPECT_TRUE(log.messages().contains("另一次启动转交的内容未获同意，未读取未发送 files=1"));
  QCoreApplication::processEvents();
  EXPECT_EQ(opens.count(), 0);
  EXPECT_EQ(servicePosts(fake, "/api/native/sessions"), 0);
  EXPECT_TRUE(app.chatEngine().messages().isEmpty());

  yes = true;
  ASSERT_TRUE(secondLaunch());
  ASSERT_TRUE(
      waitUntil([&] { return !app.chatEngine().messages().isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(questions.size(), 2);
  const auto& first = app.chatEngine().messages().front();
  EXPECT_EQ(first.text, "从沙箱里发来的");
  ASSERT_EQ(first.images.size(), 1);
  EXPECT_EQ(first.images.front().image.fileName, "shot.png");
  EXPECT_GT(opens.count(), 0);
}

TEST_F(ShellServicesTest, AHandedOverFileIsReadOnlyAsItWasWhenTheUserAgreed) {
  AppServices& app = start();
  LogCapture log(QStringLiteral("Ingest"));
  const QString key = writeFile("id_rsa", "FAKE-SSH-KEY");
  const QString report = writeFile("report.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
  const QString link = QDir(temporaryHome()).filePath("notes.png");
  ASSERT_TRUE(QFile::link(key, link));

  // The question says where a link leads.
  yes = false;
  app.ingest().ingestHandedOver(std::nullopt, {link});
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.front().contains("· " + link + "（实际是 " + key + "）"))
      << questions.front().toStdString();

  // A file swapped for a link after the question is not read.
  app.confirmAsker() = [&](const Confirmation& question, std::function<void(bool)> answer) {
    questions << question.text;
    QFile::remove(report);
    QFile::link(key, report);
    answer(true);
  };
  app.ingest().ingestHandedOver(QStringLiteral("看看这个"), {report});
  ASSERT_TRUE(waitUntil([&] { return !app.chatEngine().messages().isEmpty(); }));
  EXPECT_TRUE(
      log.messages().contains("文件在确认之后变了，未读取 path=" + LoggedText::path(report)));
  const auto& first = app.chatEngine().messages().front();
  EXPECT_EQ(first.text, "看看这个");
  EXPECT_TRUE(first.images.isEmpty());
}

TEST_F(ShellServicesTest, AFolderBecomesAProjectOnlyAfterTheUsersYes) {
  AppServices& app = start();
  fake.on("POST", QStringLiteral("/api/native/containers"),
          FakeReply::json(QJsonObject{{"id", "p-1"}, {"type", "project"}, {"name", "报告"}}));
  const QString folder = QDir(temporaryHome()).filePath("报告");
  QDir().mkpath(folder);

  yes = false;
  app.ingest().ingest(std::nullopt, {folder}, IngestService::Source::drop);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions.front().contains("报告"));
  QCoreApplication::processEvents();
  EXPECT_EQ(servicePosts(fake, "/api/native/containers"), 0);

  yes = true;
  app.ingest().ingest(std::nullopt, {folder}, IngestService::Source::drop);
  ASSERT_TRUE(waitUntil([&] { return servicePosts(fake, "/api/native/containers") == 1; }));
  RecordedRequest created;
  for (const RecordedRequest& request : fake.requests())
    if (request.path == "/api/native/containers") created = request;
  EXPECT_EQ(created.json().value("name").toString(), "报告");
  EXPECT_EQ(created.json().value("folder_path").toString(), folder);
  EXPECT_TRUE(
      waitUntil([&] { return app.state().bubbleMessage() == "已创建项目 📁 说一句要做什么"; }));
}

TEST_F(ShellServicesTest, TheRootASystemFolderOrTheHomeFolderIsNeverAskedToBecomeAProject) {
  AppServices& app = start();
  yes = true;
  for (const QString& folder : {QStringLiteral("/"), QStringLiteral("/tmp"), QDir::homePath()}) {
    app.ingest().ingest(std::nullopt, {folder}, IngestService::Source::drop);
    EXPECT_EQ(app.state().bubbleMessage(),
              "不能把根目录或主目录本身作为项目文件夹，请拖入一个具体的子文件夹")
        << folder.toStdString();
    app.state().setBubbleMessage(std::nullopt);
  }
  EXPECT_TRUE(questions.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(servicePosts(fake, "/api/native/containers"), 0);
}

TEST_F(ShellServicesTest, AFileAboveTheCapIsRefusedWithAToastInsteadOfRead) {
  AppServices& app = start();
  const QString big = QDir(temporaryHome()).filePath("big.bin");
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(IngestService::fileSizeCap + 1));  // sparse: nothing is written
  file.close();
  QStringList bubbles;
  QObject::connect(&app.state(), &AppState::bubbleMessageChanged, [&] {
    if (app.state().bubbleMessage()) bubbles << *app.state().bubbleMessage();
  });
  app.ingest().ingest(std::nullopt, {big}, IngestService::Source::services);
  ASSERT_TRUE(waitUntil([&] { return bubbles.contains("文件读取失败，未发送"); }));
  EXPECT_TRUE(bubbles.contains("文件超过 100 MB，未附加：big.bin"));
  EXPECT_EQ(servicePosts(fake, "/api/native/sessions"), 0);
  QFile::remove(big);
}

class SnapshotWindow : public QWidget {
 public:
  SnapshotWindow() {
    auto* layout = new QVBoxLayout(this);
    text = new QTextEdit(QStringLiteral("快照里的文字"));
    layout->addWidget(text);
    resize(420, 300);
  }
  QTextEdit* text;
};

TEST_F(ShellServicesTest, SnapshotsWriteThePNGOfTheChosenWindowByEachRoute) {
  makeServices();
  LogCapture log(QStringLiteral("Ingest"));
  SnapshotWindow window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  WindowSnapshot snapshots;
  const QDir folder(temporaryHome());
  for (const char* route : {"compose", "layer", "pdf", "cacheDisplay", "auto"}) {
    const QString path = folder.filePath(QStringLiteral("snap-%1.png").arg(route));
    snapshots.captureSnapshot(path, "t", 0, route);
    EXPECT_FALSE(QImage(path).isNull()) << route;
  }
  EXPECT_FALSE(log.messages()
                   .filter(QRegularExpression("route=compose 打底=layer 补丁=\\[text@"))
                   .isEmpty());

  snapshots.captureSnapshot(folder.filePath("none.png"), "t", 2, "auto");
  EXPECT_TRUE(log.messages().contains("snapshot popover=2 但当前只有 0 个弹出面板，未截图"));
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("none.png")));

  snapshots.captureSnapshot(folder.filePath("x.png"), "t", 0, "nosuch");
  EXPECT_TRUE(log.messages().contains("snapshot 渲染失败 tag=t"));

  // A link's snapshot never replaces a file.
  const QString taken = folder.filePath("snap-layer.png");
  const qint64 size = QFileInfo(taken).size();
  snapshots.captureSnapshot(taken, "t", 0, "cacheDisplay", WindowSnapshot::Write::createNew);
  EXPECT_EQ(QFileInfo(taken).size(), size);
  EXPECT_TRUE(log.messages().filter("snapshot 写文件失败").size() == 1);
}

TEST(VeltoSnapshotLaunch, ALaunchWithVeltoSnapshotWritesTheNamedPNGs) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server (xvfb-run)";
  const QDir folder(temporaryHome());
  const QString chat = folder.filePath("launch-chat.png");
  const QString prefs = folder.filePath("launch-prefs.png");
  QFile::remove(chat);
  QFile::remove(prefs);
  QProcess app;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("VELTO_API_BASE_URL", "http://127.0.0.1:9");
  environment.insert("VELTO_SNAPSHOT", "chat:" + chat + ";prefs:" + prefs);
  app.setProcessEnvironment(environment);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)));
  ASSERT_TRUE(app.waitForStarted(10000));
  EXPECT_TRUE(waitUntil([&] { return QFileInfo(prefs).size() > 0; }, std::chrono::seconds(40)));
  EXPECT_FALSE(QImage(chat).isNull());
  EXPECT_FALSE(QImage(prefs).isNull());

  // A link handed over by a second launch may snapshot too, into the exports folder.
  const QString linked =
      QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Velto/exports/linked-launch.png");
  QFile::remove(linked);
  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)),
               {"velto://snapshot?out=linked-launch.png&delay=0.2"});
  EXPECT_TRUE(second.waitForFinished(20000));
  EXPECT_TRUE(waitUntil([&] { return QFileInfo(linked).size() > 0; }, std::chrono::seconds(20)));

  app.terminate();
  EXPECT_TRUE(app.waitForFinished(10000));
}

TEST_F(ShellServicesTest, LaunchScenesShowTheirViewAndCaptureOnSchedule) {
  AppServices& app = start();
  ManualClock clock;
  DelayedSteps steps(clock);
  QStringList folders;
  QStringList kinds;
  auto targets = std::make_shared<FakeShellTargets>();
  targets->selectAssetKind = [&](const QString& kind) { kinds << kind; };
  FakeShellTargets::bindTo(targets, app.shellTargets());
  SnapshotScenes scenes(SnapshotScenes::Environment{
      .state = app.state(),
      .containers = app.containers(),
      .engine = app.chatEngine(),
      .windows = app.windows(),
      .snapshots = app.snapshots(),
      .targets = app.shellTargets(),
      .setAuthorizedFolder =
          [&](const std::optional<QString>& folder) { folders << folder.value_or("-"); },
      .after = steps.scheduler()});
  ProjectContainer project;
  project.id = QStringLiteral("p-1");
  project.folderPath = QStringLiteral("/work/p");
  app.containers().setProjects({project});
  LogCapture log(QStringLiteral("Ingest"));

  const QString shot = QDir(temporaryHome()).filePath("scene-assets.png");
  scenes.schedule("projectfiles:/nowhere/a.png;;assetsimage:" + shot);
  steps.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(app.state().openedProjectId(), "p-1");
  EXPECT_EQ(folders, QStringList{"/work/p"});
  steps.advance(std::chrono::milliseconds(2200));
  // The first popover is asked for, and there is none.
  EXPECT_TRUE(log.messages().contains("snapshot popover=1 但当前只有 0 个弹出面板，未截图"));

  steps.advance(std::chrono::milliseconds(2800));
  EXPECT_EQ(kinds, QStringList{"image"});
  EXPECT_TRUE(app.state().showingAssetLibrary());
  EXPECT_FALSE(app.state().openedProjectId().has_value());
  steps.advance(std::chrono::milliseconds(2200));
  EXPECT_FALSE(QImage(shot).isNull());
  EXPECT_EQ(steps.pending(), 0);
}

class RecordingUpdates : public UpdateCheckService {
 public:
  void installUpdate() override { ++installs; }
  int installs = 0;
};

TEST_F(ShellServicesTest, InstallingFromTheMenuAsksFirstAndALaterGoesToAbout) {
  AppServices& app = start();
  RecordingUpdates updates;
  Confirmation asked;
  MenuBarManager& menuBar = app.menuBar();
  menuBar.setup(app.state(),
                MenuBarManager::Collaborators{.updates = updates,
                                              .windows = app.windows(),
                                              .quit = {},
                                              .confirm =
                                                  [&](const Confirmation& question, auto answer) {
                                                    asked = question;
                                                    answer(yes);
                                                  },
                                              .startMascot = {},
                                              .stopMascot = {}});
  // Nothing staged: the preferences open on "about" (the settings view consumes the name as it
  // shows, so the names written are recorded).
  QList<std::optional<QString>> jumps;
  QObject::connect(&app.state(), &AppState::preferencesJumpTabChanged, &app.state(),
                   [&] { jumps << app.state().preferencesJumpTab(); });
  menuBar.installUpdateFromMenu();
  ASSERT_TRUE(waitUntil([&] { return app.state().showingPreferences(); }));
  EXPECT_TRUE(jumps.contains(std::optional<QString>(QStringLiteral("about"))));
  EXPECT_TRUE(asked.title.isEmpty());

  app.state().closeAllCenters();
  updates.setUpdateReady(true);
  updates.setStagedVersion(QStringLiteral("2.0"));
  updates.setReleaseNotes(QStringLiteral("修复若干问题"));
  yes = false;
  menuBar.installUpdateFromMenu();
  EXPECT_EQ(asked.title, "安装新版 v2.0");
  EXPECT_TRUE(
      asked.text.contains("将校验 v2.0 的安装包并交给你安装，当前为 v" + BuildInfo::shortVersion() +
                          "\n\n修复若干问题\n\n校验通过后安装包会在文件管理器中打开，由你安装"));
  EXPECT_EQ(asked.acceptLabel, "校验并打开安装包");
  ASSERT_TRUE(waitUntil([&] { return app.state().showingPreferences(); }));
  EXPECT_EQ(updates.installs, 0);

  yes = true;
  menuBar.installUpdateFromMenu();
  EXPECT_EQ(updates.installs, 1);
}

TEST_F(ShellServicesTest, FilesDroppedOnTheFloatingWindowBecomeANewChatsFirstTurn) {
  AppServices& app = start();
  AppDelegate delegate(app, *qApp, [] {});
  delegate.didFinishLaunching({"Velto"}, {});
  ASSERT_TRUE(delegate.floatingWindow());
  const QString report = writeFile("report.pdf", "%PDF-1.4 body");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(report), QUrl("https://example.com/x.pdf")});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Straight to the window: the application would route a drop to the target of a drag.
  static_cast<QObject*>(delegate.floatingWindow())->event(&drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(waitUntil([&] { return !app.chatEngine().messages().isEmpty(); }));
  const auto& first = app.chatEngine().messages().front();
  EXPECT_EQ(first.text, "帮我看下这个文件");
  ASSERT_EQ(first.images.size(), 1);
  EXPECT_EQ(first.images.front().image.localPath, report);
}

}  // namespace
