#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellPorts.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Chat.h"

#include "agent/actions/BrowserTakeoverAccess.h"
#include "agent/server/NativeActionDispatcher.h"
#include "bridge/BrowserBridgeBar.h"
#include "bridge/BrowserBridgeService.h"
#include "bridge/BrowserBridgeSetupView.h"
#include "chat/engine/ChatEngine.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentBrowserExtension.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "ui/KitSheet.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <mutex>

namespace Wiring {

namespace {

// The setup sheet over the main window while the app state asks for it; a fresh view each time.
void presentSetupSheet(AppServices& services, BrowserBridgeService& bridge,
                       QPointer<QDialog>& sheet) {
  AppState& state = services.state();
  if (!state.showingBrowserBridgeSetup()) {
    if (sheet) sheet->close();
    return;
  }
  if (sheet) return;
  // As large as the view asks for, and resizable like any dialog.
  auto* frame = new KitSheet(
      QStringLiteral("浏览器接管"),
      {.width = 0, .resizable = true, .least = QSize(0, 0), .padding = 0, .windowFlags = Qt::Sheet},
      services.windows().mainWindow());
  sheet = frame;
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  frame->column()->addWidget(new BrowserBridgeSetupView(
      {
          .bridge = bridge,
          .state = state,
          .theme = services.theme(),
          .storeURL = DeploymentBrowserExtension::current().storeURL,
          .openURL = [](const QUrl& address) { QDesktopServices::openUrl(address); },
      },
      sheet));
  // However the sheet goes, the flag follows.
  QObject::connect(sheet, &QDialog::finished, &state,
                   [&state] { state.setShowingBrowserBridgeSetup(false); });
  sheet->open();
}

class BrowserBridgeStart : public ShellStart {
 public:
  explicit BrowserBridgeStart(BrowserBridgeService* bridge) : bridge_(bridge) {}
  void start() override {
    if (bridge_) bridge_->start();
  }

 private:
  QPointer<BrowserBridgeService> bridge_;
};

}  // namespace

void wireBrowserBridge(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  BrowserBridgeService* bridge = &services.features().browserBridge();
  // The composition root unbinds the engine before the bridge goes.
  engine.browserBridge().bind(std::shared_ptr<BrowserBridge>(bridge, [](BrowserBridge*) {}));

  const QPointer<BrowserBridgeService> guarded(bridge);
  services.shellPorts().browserExtension.bind(std::make_shared<BrowserBridgeStart>(bridge));

  // The local actions ask from their own threads; they read the shown session from a copy.
  struct SessionCopy {
    std::mutex lock;
    std::optional<QString> session;
  };
  auto shown = std::make_shared<SessionCopy>();
  shown->session = engine.currentSessionId();
  QObject::connect(&engine, &WebSocketChatService::currentSessionIdChanged, bridge,
                   [shown, &engine] {
                     std::lock_guard lock(shown->lock);
                     shown->session = engine.currentSessionId();
                   });
  services.localActions()->setBrowserTakeover(
      std::make_shared<BrowserTakeoverAccess>(BrowserTakeoverAccess{
          .requestTakeover =
              [guarded](const std::optional<QString>& session, const QString& reason) {
                using Outcome = BrowserBridgeService::TakeoverOutcome;
                const Outcome outcome = guarded ? guarded->requestTakeover(session, reason)
                                                : Outcome::extensionNotConnected;
                return BrowserTakeoverAccess::Outcome{
                    BrowserBridgeService::takeoverOutcomeName(outcome),
                    BrowserBridgeService::takeoverMessage(outcome)};
              },
          .noteOpenedBrowser =
              [guarded](const QString& application, const std::optional<QString>& session) {
                if (guarded) guarded->noteModelOpenedBrowser(application, session);
              },
          .currentSession =
              [shown] {
                std::lock_guard lock(shown->lock);
                return shown->session;
              },
      }));

  auto sheet = std::make_shared<QPointer<QDialog>>();
  QObject::connect(&services.state(), &AppState::showingBrowserBridgeSetupChanged, bridge,
                   [&services, bridge, sheet] { presentSetupSheet(services, *bridge, *sheet); });
}

QWidget* makeBrowserBridgeBar(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  auto* bar = new BrowserBridgeBar(services.features().browserBridge(), services.theme());
  bar->setCurrentSessionID(engine.currentSessionId());
  QObject::connect(&engine, &WebSocketChatService::currentSessionIdChanged, bar,
                   [bar, &engine] { bar->setCurrentSessionID(engine.currentSessionId()); });
  return bar;
}

}  // namespace Wiring
