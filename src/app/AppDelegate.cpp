#include "app/AppDelegate.h"

#include "app/AppLifecycle.h"
#include "app/AppMenuCommands.h"
#include "app/AppServices.h"
#include "app/FloatingWindow.h"
#include "app/IngestService.h"
#include "app/LeftoverTemporaries.h"
#include "app/LinkRequest.h"
#include "app/MenuBarManager.h"
#include "app/ShellPorts.h"
#include "app/launch/LaunchArguments.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/StartupProbe.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/KeychainManager.h"
#include "core/LoggedText.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

void appLog(const QString& tag, const QString& message, const AppLogger::Extra& extra = {}) {
  AppLogger::shared().log(tag, message, AppLogger::Level::info, extra);
}

// Answers every open modal panel with its cancel; whether there was one. A panel's own loop
// holds its caller's frames beneath it (an editor's save waiting on the 另存为 panel), and the
// quit takes down the window the panel belongs to: deleted under its loop, a panel made on its
// caller's stack is deleted twice and the process aborts.
bool cancelModalPanels() {
  bool cancelled = false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* panel = qobject_cast<QDialog*>(window);
    if (!panel || !panel->isVisible() || !panel->isModal()) continue;
    panel->reject();
    cancelled = true;
  }
  return cancelled;
}

// A velto:// link as a line tells it: its host, and its parameters with the values the app reads
// as ids or choices. Every other value (a chat's or a deck's text, a file's path, an export's
// name, a pairing code, a folder, whatever a caller adds), and a path or fragment, is what the
// user wrote or chose, so it stands as its length and tag; so does a link that does not parse.
QString loggedLink(const QString& link) {
  const QUrl url(link);
  if (!url.isValid() || url.host().isEmpty()) return LoggedText::typed(link);
  static const QStringList choices = {
      QStringLiteral("id"),      QStringLiteral("task"),        QStringLiteral("tab"),
      QStringLiteral("from"),    QStringLiteral("reports"),     QStringLiteral("mode"),
      QStringLiteral("format"),  QStringLiteral("view"),        QStringLiteral("route"),
      QStringLiteral("delay"),   QStringLiteral("cap"),         QStringLiteral("prefill"),
      QStringLiteral("style"),   QStringLiteral("outline_ref"), QStringLiteral("inbox"),
      QStringLiteral("category")};
  static const QStringList named =
      choices + QStringList{QStringLiteral("text"),   QStringLiteral("path"),
                            QStringLiteral("out"),    QStringLiteral("matter"),
                            QStringLiteral("folder"), QStringLiteral("p")};
  QString logged = url.scheme() + QStringLiteral("://") + url.host();
  if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
    logged += QStringLiteral("/{") + LoggedText::typed(url.path()) + u'}';
  QStringList parameters;
  for (const LinkRequest::QueryItem& item : LinkRequest::queryItems(url)) {
    const QString name = named.contains(item.first)
                             ? item.first
                             : QStringLiteral("{") + LoggedText::typed(item.first) + u'}';
    if (!item.second)
      parameters << name;
    else if (choices.contains(item.first))
      parameters << name + u'=' + *item.second;
    else
      parameters << name + QStringLiteral("={") + LoggedText::typed(*item.second) + u'}';
  }
  if (!parameters.isEmpty()) logged += QStringLiteral("?") + parameters.join(u'&');
  if (url.hasFragment()) logged += QStringLiteral("#{") + LoggedText::typed(url.fragment()) + u'}';
  return logged;
}

// A quit once the office editors have closed: the windows close as a quit closes them, and one
// that still refuses (an emptied file workspace waiting for its own turn, the tenant picker)
// cannot keep the app running.
void leaveEventLoop() {
  QCoreApplication::quit();
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

}  // namespace

AppDelegate::AppDelegate(AppServices& services, QApplication& application,
                         std::function<void()> quitApplication, QObject* parent)
    : QObject(parent),
      services_(services),
      application_(application),
      quitApplication_(quitApplication ? std::move(quitApplication)
                                       : std::function<void()>(leaveEventLoop)),
      commands_(new AppMenuCommands(
          services.state(), services.chatEngine(), services.settings(), services.shellPorts(),
          services.sidePanelContainer(), [this] { requestQuit(); }, this)) {
  // Closing the last window leaves the app running; a second launch brings it back.
  application_.setQuitOnLastWindowClosed(false);
  commands_->setTrayCommands({
      .run = [this](MenuBarModel::Action action) { services_.menuBar().run(action); },
      .floatingWindowVisible = [this] { return services_.menuBar().isFloatingWindowVisible(); },
  });
  connect(commands_, &AppMenuCommands::focusConversationSearch, &services_.sidebar(),
          &SidebarServices::focusConversationSearchRequested);
  connect(&services_.windows(), &MainWindowManager::windowCreated, this, [this](QWidget* window) {
    commands_->attach(window);
    window->installEventFilter(this);
  });
  connect(&application_, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
              services_.shellPorts().design->fetchPendingResults();
          });
}

AppDelegate::~AppDelegate() {
  delete floating_.data();
}

FloatingWindow* AppDelegate::floatingWindow() const {
  return floating_;
}

void AppDelegate::begin() {
  const ShellPorts& hooks = services_.shellPorts();
  postToMain(this, [this, &hooks] {
    services_.menuBar().setup(
        services_.state(),
        MenuBarManager::Collaborators{
            .updates = services_.updates(),
            .windows = services_.windows(),
            .quit = [this] { requestQuit(); },
            .confirm =
                [this](const Confirmation& question, std::function<void(bool)> answer) {
                  askToConfirm(services_.confirmAsker(), question, std::move(answer));
                },
            .startMascot = [&hooks] { hooks.mascot->start(); },
            .stopMascot = [&hooks] { hooks.mascot->stop(); }});
    hooks.agentServers->startScreenshotService();
    hooks.agentServers->startNativeAPIServer();
    appLog(QStringLiteral("PythonBridge"), QStringLiteral("✓ 所有服务已启动（服务端模式）"));
    hooks.diagnostics->markMilestone(QStringLiteral("startup_services_initialized"));
    StartupProbe::step("services_started");
  });
  if (hooks.projects.isBound()) {
    auto* job = QRunnable::create(
        [projects = hooks.projects.share()] { projects->removeSnapshotOrphans(); });
    backgroundThreadPool(BackgroundPool::blocking).start(job, QThread::LowPriority);
  }
  // The count is logged on the main thread while the delegate, and so the app's logger, lives.
  auto* sweep = QRunnable::create([self = QPointer<AppDelegate>(this)] {
    const int removed =
        LeftoverTemporaries::sweep(LeftoverTemporaries::ownFolders()) +
        LeftoverTemporaries::sweepBundleExports(
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (removed == 0) return;
    postToMain(self, [removed] {
      appLog(QStringLiteral("Launch"),
             QStringLiteral("清理中断写入留下的临时文件 %1 个").arg(removed));
    });
  });
  backgroundThreadPool(BackgroundPool::blocking).start(sweep, QThread::LowPriority);
}

void AppDelegate::willFinishLaunching() {
  AppLifecycle::finishLaunching(services_, application_);
}

void AppDelegate::didFinishLaunching(const QStringList& arguments,
                                     const QString& snapshotRequests) {
  const ShellPorts& hooks = services_.shellPorts();
  if (const auto path = LaunchArguments::officeDocument(arguments)) {
    postToMain(this, [&hooks, path = *path] { hooks.officeWorkspace->openOfficeDocument(path); });
  }
  // The main window comes on the next turn, once what is queued before it ran.
  postToMain(this, [this] {
    services_.windows().openMainWindow();
    StartupProbe::step("main_window_opened");
  });
  hooks.notificationPermission->start();
  hooks.personaNotices->start();
  hooks.personaSync->start();
  hooks.cloudDocInbox->start();
  floating_ = makeFloatingWindow();
  StartupProbe::step("floating_window_made");
  // Set up once the window exists, as its scene would report it.
  postToMain(this, [this] { configureFloatingWindow(); });
  if (!snapshotRequests.isEmpty()) hooks.arrivals->scheduleEnvironmentSnapshots(snapshotRequests);
  // Links and files of the launch itself (the desktop starts the app with a clicked link)
  // come once the main window is there, as a second launch's would. What it sends goes at once,
  // as the system service's does: the launch is the user's own act, while a hand-over may come
  // from any program (handOver asks first).
  LaunchArguments::HandOver handed = LaunchArguments::handOver(arguments, QDir::currentPath());
  handed.officeDocument.reset();
  if (!handed.isEmpty()) {
    postToMain(this, [this, handed] {
      for (const QString& link : handed.links) handleLink(link);
      if (handed.sendsSomething())
        services_.shellPorts().arrivals->ingest(handed.sentText.value_or(QString()),
                                                handed.sentFiles);
      openFiles(handed.files);
    });
  }
}

void AppDelegate::configureFloatingWindow() {
  if (std::exchange(floatingConfigured_, true)) {
    appLog(QStringLiteral("App"),
           QStringLiteral("⚠️ 悬浮窗已配置，跳过重复初始化"));
    return;
  }
  if (!floating_) floating_ = makeFloatingWindow();
  const ShellPorts& hooks = services_.shellPorts();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    floating_->move(FloatingWindow::initialPosition(screen->availableGeometry()));
  // The sign-in check needs the keyring's values, which load in the background; it follows the
  // rest of this set-up in any case.
  services_.keychain().whenLoaded(this, [this, &hooks] {
    postToMain(this, [this, &hooks] {
      appLog(QStringLiteral("App"), QStringLiteral("检查授权状态"));
      services_.state().checkAuthStatus();
      hooks.diagnostics->markMilestone(QStringLiteral("startup_auth_state_restored"));
    });
  });
  hooks.diagnostics->markMilestone(QStringLiteral("startup_floating_window_shown"));
  QTimer::singleShot(permissionSnapshotDelay, this,
                     [&hooks] { hooks.diagnostics->recordStartupPermissionSnapshot(); });
  const bool visible = services_.menuBar().isFloatingWindowVisible();
  if (visible)
    floating_->show();
  else
    floating_->hide();
  postToMain(this, [this] { services_.windows().openMainWindow(); });
  hooks.mascot->attach(floating_);
  if (visible) QTimer::singleShot(mascotStartDelay, this, [&hooks] { hooks.mascot->start(); });
  const QPoint at = floating_->pos();
  const QSize size = floating_->size();
  appLog(QStringLiteral("FloatingWindow"),
         QStringLiteral("✓ 窗口已配置（默认隐藏），位置: (%1, %2), 大小: (%3, %4)")
             .arg(at.x())
             .arg(at.y())
             .arg(size.width())
             .arg(size.height()));
  appLog(QStringLiteral("App"), QStringLiteral("浮动窗口初始化完成"));
}

FloatingWindow* AppDelegate::makeFloatingWindow() {
  auto* window = new FloatingWindow;
  window->filesDropped = [this](const QStringList& paths) {
    services_.ingest().ingest(std::nullopt, paths, IngestService::Source::drop);
  };
  return window;
}

void AppDelegate::reopen() {
  if (services_.menuBar().isFloatingWindowVisible()) {
    // To the front of its level without taking the focus; the main window stays as it is.
    if (floating_) {
      floating_->show();
      floating_->raise();
    }
    return;
  }
  services_.windows().openMainWindow();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  const bool main = watched == services_.windows().mainWindow();
  // The main window counts as gone once closed; a window that outlived it also when hidden by
  // the app, as the floating window's switch hides it (a minimised one is hidden by the desktop).
  const bool gone = event->type() == QEvent::Close ||
                    (!main && event->type() == QEvent::Hide && !event->spontaneous());
  if (gone && (main || survivors_.contains(watched)) && !std::exchange(goneCheckDue_, true)) {
    // Looked at once the close went through: a refused close leaves the window up. A close
    // that also hides asks once.
    QTimer::singleShot(0, this, [this] {
      goneCheckDue_ = false;
      afterWindowGone();
    });
  }
  return QObject::eventFilter(watched, event);
}

void AppDelegate::afterWindowGone() {
  const QWidget* main = services_.windows().mainWindow();
  if (main && main->isVisible()) return;
  const bool tray = trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
  if (tray) return;
  survivors_.removeAll(nullptr);
  bool anyLeft = false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == main || !window->isVisible()) continue;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    if (!survivors_.contains(window)) {
      survivors_.append(window);
      window->installEventFilter(this);
    }
    anyLeft = true;
  }
  if (anyLeft) return;
  appLog(QStringLiteral("App"), QStringLiteral("没有托盘图标，关闭最后一个窗口即退出"));
  requestQuit();
}

void AppDelegate::requestQuit() {
  AppState::OfficeEditorsPort& editors = services_.state().officeEditors();
  if (!editors->hasOpenEditors()) {
    quitApplication_();
    return;
  }
  if (quitPending_) return;
  quitPending_ = true;
  editors->closeAll(guarded(this, [this](bool allClosed) {
    quitPending_ = false;
    if (allClosed)
      quitApplication_();
    else
      Q_EMIT quitCancelled();
  }));
}

void AppDelegate::endOnSignal() {
  if (std::exchange(endingOnSignal_, true)) return;
  appLog(QStringLiteral("App"), QStringLiteral("收到终止信号，保留文档草稿后退出"));
  const auto closeEditors = [this] {
    services_.shellPorts().officeWorkspace->closeEditorsForQuit(
        guarded(this, [this] { quitApplication_(); }));
  };
  // The editors close once the panels' loops have let go, on a turn of the loop outside them;
  // a panel that refused its cancel holds nothing up.
  if (cancelModalPanels())
    QTimer::singleShot(0, this, closeEditors);
  else
    closeEditors();
}

void AppDelegate::openFiles(const QStringList& paths, std::function<void()> done) {
  if (paths.isEmpty()) {
    if (done) done();
    return;
  }
  services_.shellPorts().fileOpening->openFile(
      paths.front(), guarded(this, [this, rest = paths.mid(1),
                                    done = std::move(done)](const QString& error) mutable {
        if (!error.isEmpty()) services_.state().showBubble(error, BubbleColor::warning, 3);
        openFiles(rest, std::move(done));
      }));
}

void AppDelegate::handleLink(const QString& link) {
  const ShellPorts& hooks = services_.shellPorts();
  if (LaunchArguments::isOfficeLink(link)) {
    // Anything but exactly one path with a value is dropped without a word.
    if (const auto path = LaunchArguments::officeLinkPath(link)) {
      postToMain(this, [&hooks, path = *path] { hooks.officeWorkspace->openOfficeDocument(path); });
    }
    return;
  }
  appLog(QStringLiteral("App"), QStringLiteral("收到 velto 深链"),
         {{QStringLiteral("url"), loggedLink(link)}});
  hooks.arrivals->routeLink(QUrl(link));
}

void AppDelegate::handOver(const QStringList& arguments, const QString& workingFolder) {
  const LaunchArguments::HandOver handed = LaunchArguments::handOver(arguments, workingFolder);
  if (handed.isEmpty()) {
    reopen();
    return;
  }
  if (handed.officeDocument) {
    const ShellPorts& hooks = services_.shellPorts();
    postToMain(this, [&hooks, path = *handed.officeDocument] {
      hooks.officeWorkspace->openOfficeDocument(path);
    });
  }
  for (const QString& link : handed.links) handleLink(link);
  // Any program of the user's can hand over, so what it sends waits for the user's yes.
  if (handed.sendsSomething())
    services_.shellPorts().arrivals->ingestHandedOver(handed.sentText.value_or(QString()),
                                                      handed.sentFiles);
  openFiles(handed.files);
}

void AppDelegate::willTerminate() {
  AppLifecycle::prepareToQuit(services_);
}
