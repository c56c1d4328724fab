#include "app/AppServices.h"
#include "app/ConfirmationDialog.h"
#include "app/IngestService.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/SnapshotScenes.h"
#include "app/URLSchemeRouter.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Shell.h"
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

// What comes from outside goes to the app's own link router, ingestion and snapshot scenes.
class ShellServicesArrivals final : public ShellArrivals {
 public:
  explicit ShellServicesArrivals(AppServices& services)
      : router_(&services.router()),
        ingest_(&services.ingest()),
        scenes_(&services.snapshotScenes()),
        conversations_(&services.conversations()) {}
  void routeLink(const QUrl& link) override {
    if (router_) router_->handle(link);
  }
  void ingest(const QString& text, const QStringList& files) override {
    if (ingest_) ingest_->ingest(text, files, IngestService::Source::services);
  }
  void ingestHandedOver(const QString& text, const QStringList& files) override {
    if (ingest_) ingest_->ingestHandedOver(text, files);
  }
  void scheduleEnvironmentSnapshots(const QString& requests) override {
    if (scenes_) scenes_->schedule(requests);
  }
  // The new-session command: no project, no expert, nothing to do once it is made.
  void createConversation() override {
    if (conversations_) conversations_->createConversation(std::nullopt, std::nullopt, {});
  }

 private:
  QPointer<URLSchemeRouter> router_;
  QPointer<IngestService> ingest_;
  QPointer<SnapshotScenes> scenes_;
  QPointer<ConversationService> conversations_;
};

class NotificationPermission final : public ShellStart {
 public:
  explicit NotificationPermission(NotificationManager& notifications)
      : notifications_(&notifications) {}
  void start() override {
    if (notifications_) notifications_->requestPermission();
  }

 private:
  QPointer<NotificationManager> notifications_;
};

}  // namespace

void wireShell(AppServices& services) {
  const QPointer<MainWindowManager> windows(&services.windows());
  services.state().activation().bind(std::make_shared<StateActivation>(services.windows()));

  // Questions about what came from outside are asked over the main window.
  services.confirmAsker() = ConfirmationDialog::asker(
      [windows]() -> QWidget* { return windows ? windows->mainWindow() : nullptr; });

  ShellPorts& shell = services.shellPorts();
  shell.arrivals.bind(std::make_shared<ShellServicesArrivals>(services));
  shell.notificationPermission.bind(
      std::make_shared<NotificationPermission>(services.notifications()));
}

}  // namespace Wiring
