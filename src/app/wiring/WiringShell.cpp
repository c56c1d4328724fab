#include "app/AppServices.h"
#include "app/ConfirmationDialog.h"
#include "app/IngestService.h"
#include "app/launch/MainWindowManager.h"
#include "app/NotificationManager.h"
#include "app/ShellHooks.h"
#include "app/SnapshotScenes.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/Wiring.h"
#include "chat/sessions/ConversationService.h"

#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

// The app state brings the app forward (after a sign-in, for the settings); nothing once the
// window manager is gone.
class StateActivation final : public AppStateActivation {
 public:
  explicit StateActivation(MainWindowManager& windows) : windows_(&windows) {}
  void activateApp() override {
    if (windows_) windows_->activateApp();
  }

 private:
  QPointer<MainWindowManager> windows_;
};

}  // namespace

void wireShell(AppServices& services) {
  const QPointer<MainWindowManager> windows(&services.windows());
  services.state().activation().bind(std::make_shared<StateActivation>(services.windows()));

  // Questions about what came from outside are asked over the main window.
  services.confirmAsker() = ConfirmationDialog::asker(
      [windows]() -> QWidget* { return windows ? windows->mainWindow() : nullptr; });

  ShellHooks& shell = services.shellHooks();
  const QPointer<URLSchemeRouter> router(&services.router());
  shell.routeLink = [router](const QUrl& link) {
    if (router) router->handle(link);
  };
  const QPointer<IngestService> ingest(&services.ingest());
  shell.ingest = [ingest](const QString& text, const QStringList& files) {
    if (ingest) ingest->ingest(text, files, IngestService::Source::services);
  };
  shell.ingestHandedOver = [ingest](const QString& text, const QStringList& files) {
    if (ingest) ingest->ingestHandedOver(text, files);
  };
  const QPointer<SnapshotScenes> scenes(&services.snapshotScenes());
  shell.scheduleEnvironmentSnapshots = [scenes](const QString& requests) {
    if (scenes) scenes->schedule(requests);
  };
  // The new-session command: no project, no expert, nothing to do once it is made.
  const QPointer<ConversationService> conversations(&services.conversations());
  shell.createConversation = [conversations] {
    if (conversations) conversations->createConversation(std::nullopt, std::nullopt, {});
  };
  const QPointer<NotificationManager> notifications(&services.notifications());
  shell.requestNotificationPermission = [notifications] {
    if (notifications) notifications->requestPermission();
  };
}

}  // namespace Wiring
