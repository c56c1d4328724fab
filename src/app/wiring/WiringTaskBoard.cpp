#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/FloatingWindow.h"
#include "app/IngestService.h"
#include "app/MenuBarManager.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/TaskBoardPush.h"
#include "core/Background.h"
#include "features/taskboard/DesktopSwimSource.h"
#include "features/taskboard/FloatingBallView.h"
#include "features/taskboard/FloatingWindowView.h"
#include "features/taskboard/GIFCyclerService.h"
#include "features/taskboard/PelkoAnimationService.h"
#include "features/taskboard/PelkoTasksService.h"
#include "platform/DesktopControl.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "state/PersonaBadgeNotice.h"

#include <QGuiApplication>

namespace Wiring {

namespace {

// The app state's loads of the board.
class StateTaskBoard final : public AppStateTaskBoard {
 public:
  explicit StateTaskBoard(PelkoTasksService& service) : service_(&service) {}
  void load() override {
    if (service_) service_->loadBoard();
  }

 private:
  QPointer<PelkoTasksService> service_;
};

// The mascot's services, made when the shell hands over the floating window and living with it.
struct Mascot : QObject {
  Mascot(QWidget* floating, AppServices& services)
      : QObject(floating),
        desktop(DesktopControl::system(),
                [window = QPointer(floating)] { return window ? quint64(window->winId()) : 0; }),
        cycler(GIFCyclerService::resourceFolder()),
        swim(desktop) {
    MenuBarManager& menuBar = services.menuBar();
    view = new FloatingWindowView(
        services.state(), swim, cycler,
        {.hideWindow = [&menuBar] { menuBar.toggleFloatingWindow(); },
         .openMainWindow = [&menuBar] { menuBar.run(MenuBarModel::Action::openMainWindow); },
         .quit = [&menuBar] { menuBar.run(MenuBarModel::Action::quit); }},
        floating);
    view->filesDropped = [&services](const QStringList& paths) {
      services.ingest().ingest(std::nullopt, paths, IngestService::Source::drop);
    };
    view->switchedOn = [&menuBar] { return menuBar.isFloatingWindowVisible(); };
    const auto playback = [this, &menuBar] {
      view->ball()->setPlaybackAllowed(menuBar.isFloatingWindowVisible());
    };
    playback();
    QObject::connect(&menuBar, &MenuBarManager::isFloatingWindowVisibleChanged, view, playback);
    if (auto* window = qobject_cast<FloatingWindow*>(floating)) window->setContent(view);
    swim.setFloatingWindow(floating);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      DesktopControl& control = DesktopControl::system();
      control.showOnAllDesktops(floating->winId());
      if (!control.hasCompositor()) view->setShaped(true);
    }
  }

  // The view holds the services by reference, so it goes first.
  ~Mascot() override { delete view.data(); }

  DesktopSwimSource desktop;
  GIFCyclerService cycler;
  PelkoAnimationService swim;
  QPointer<FloatingWindowView> view;
};

// The mascot lives on the floating window it was given, once.
class MascotSwim : public ShellMascot {
 public:
  explicit MascotSwim(AppServices& services) : services_(services) {}
  void attach(QWidget* window) override {
    if (!window || mascotOf(window)) return;
    floating_ = window;
    mascots_.append(new Mascot(window, services_));
  }
  void start() override {
    if (Mascot* mascot = mascotOf(floating_)) mascot->swim.start();
  }
  void stop() override {
    if (Mascot* mascot = mascotOf(floating_)) mascot->swim.stop();
  }

 private:
  // The mascot made on `floating`, while both live.
  Mascot* mascotOf(const QWidget* floating) {
    mascots_.removeIf([](const QPointer<Mascot>& mascot) { return mascot.isNull(); });
    for (const QPointer<Mascot>& mascot : mascots_)
      if (floating && mascot->parent() == floating) return mascot.data();
    return nullptr;
  }

  AppServices& services_;
  QPointer<QWidget> floating_;
  QList<QPointer<Mascot>> mascots_;
};

}  // namespace

void wireTaskBoard(AppServices& services) {
  AppState& state = services.state();
  PelkoTasksService& service = services.features().taskBoard();
  state.registerTenantReset(TenantResetSlot::PelkoTasksService, &service);
  state.taskBoard().bind(std::make_shared<StateTaskBoard>(service));

  QObject::connect(&services.chatEngine(), &WebSocketChatService::taskBoardPushed, &service,
                   [&service](const TaskBoardPush& push) { service.handleRealtimePush(push); });
  NotificationManager& notifications = services.notifications();
  QObject::connect(
      &service, &PelkoTasksService::noticeToPost, &notifications,
      [&notifications](const QString& title, const QString& body,
                       const std::optional<QString>& source, const std::optional<QString>& taskId) {
        notifications.postTaskBoardNotification(title, body, source, taskId);
      });
  // The persona badge counts the board's pending items; its refresh runs on a later turn.
  QObject::connect(&service, &PelkoTasksService::badgeRefreshWanted, &state, [&state] {
    postToMain(&state, [&state] {
      PersonaBadgeNotice& badge = *state.personaBadge();
      badge.refreshBadge(badge.generation());
    });
  });

  services.shellPorts().mascot.bind(std::make_shared<MascotSwim>(services));
}

}  // namespace Wiring
