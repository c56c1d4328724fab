#include "app/AppServices.h"
#include "app/ConfirmationDialog.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Features.h"
#include "app/wiring/Shell.h"
#include "diagnostics/UpdateCheckService.h"
#include "features/clouddocs/CloudDocInboxService.h"

#include "chat/sessions/ContainerService.h"
#include "core/AppLogger.h"
#include "platform/BuildInfo.h"
#include "platform/ReplySizeCap.h"
#include "platform/SharedNetworkSession.h"
#include "sidebar/SidebarServices.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ExpertService.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace Wiring {

namespace {

SidebarEnvironment sidebarEnvironment(AppServices& services) {
  return SidebarEnvironment{services.state(),
                            services.config(),
                            services.client(),
                            services.settings(),
                            services.theme(),
                            services.chatEngine(),
                            services.conversations(),
                            services.containers(),
                            services.sidebar().experts(),
                            services.sidebar().ports(),
                            &services.features().personaDelegate()};
}

// The install offer of a staged update: installing restarts the app, so it asks first; "稍后"
// (or no staged update) shows the settings' about tab instead.
void confirmInstallUpdate(UpdateCheckService& updater, AppState& state,
                          MainWindowManager& windows) {
  const QPointer<AppState> guardedState(&state);
  const QPointer<MainWindowManager> guardedWindows(&windows);
  const auto showAbout = [guardedState, guardedWindows] {
    if (guardedWindows) guardedWindows->openMainWindow();
    QTimer::singleShot(100, guardedState, [guardedState] {
      if (!guardedState) return;
      guardedState->closeAllCenters();
      guardedState->setPreferencesJumpTab(QStringLiteral("about"));
      guardedState->setShowingPreferences(true);
    });
  };
  if (!updater.updateReady()) {
    showAbout();
    return;
  }
  const QString version = updater.stagedVersion().value_or(QString());
  QStringList parts;
  if (const QString notes = updater.releaseNotes().value_or(QString()).trimmed(); !notes.isEmpty())
    parts << notes.split(QLatin1Char('\n')).mid(0, 3).join(QLatin1Char('\n')) +
                 QStringLiteral("\n完整更新说明见 设置 → 关于。");
  if (!version.isEmpty())
    parts << UpdateCheckService::handOverLine(BuildInfo::shortVersion(), version);
  parts << UpdateCheckService::handOverNote();
  const QPointer<UpdateCheckService> guardedUpdater(&updater);
  const ConfirmAsker ask = ConfirmationDialog::asker([guardedWindows]() -> QWidget* {
    return guardedWindows ? guardedWindows->mainWindow() : nullptr;
  });
  ask(Confirmation{.title = version.isEmpty() ? QStringLiteral("安装新版本")
                                              : QStringLiteral("安装新版 v") + version,
                   .text = parts.join(QStringLiteral("\n\n")),
                   .acceptLabel = UpdateCheckService::installActionText(),
                   .cancelLabel = QStringLiteral("稍后")},
      [guardedUpdater, version, showAbout](bool install) {
        if (!install) return showAbout();
        AppLogger::shared().log(QStringLiteral("MenuBar"),
                                QStringLiteral("菜单栏触发安装更新 v") + version);
        if (guardedUpdater) guardedUpdater->installUpdate();
      });
}

// A folder that a link or another app turns into a project gets the same notes file as one made
// in the sheet, and a link to the experts opens the tenant's first expert.
class SidebarUpdateService : public SidebarUpdates {
 public:
  SidebarUpdateService(UpdateCheckService& updater, AppState& state, MainWindowManager& windows)
      : updater_(&updater), state_(&state), windows_(windows) {}
  SidebarUpdateStatus updateStatus() override {
    SidebarUpdateStatus status;
    if (state_) status.updateAvailable = state_->updateAvailable();
    if (!updater_) return status;
    status.updateReady = updater_->updateReady();
    status.stagedVersion = updater_->stagedVersion();
    status.isInstalling = updater_->isInstalling();
    status.isBusy = updater_->isBusy();
    status.busyText = updater_->busyStatusText(QString());
    return status;
  }
  void installUpdate() override {
    if (updater_ && state_) confirmInstallUpdate(*updater_, *state_, windows_);
  }

 private:
  QPointer<UpdateCheckService> updater_;
  QPointer<AppState> state_;
  MainWindowManager& windows_;
};

class SidebarNetworkDesktop : public SidebarDesktop {
 public:
  void loadImage(const QUrl& url, ImageDone done) override {
    // Addresses come from the service; only web images are fetched, never local files.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) {
      done(QImage(), QStringLiteral("不支持的图片地址"));
      return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(15'000);
    QNetworkReply* reply = sharedNetworkSession().get(request);
    ReplySizeCap::apply(reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
      reply->deleteLater();
      if (reply->error() != QNetworkReply::NoError) {
        done(QImage(), ReplySizeCap::failure(reply).value_or(reply->errorString()));
        return;
      }
      const QImage image = QImage::fromData(reply->readAll());
      done(image, image.isNull() ? QStringLiteral("图片无法解码") : QString());
    });
  }
};

class SidebarLists : public ShellSidebarLists {
 public:
  explicit SidebarLists(ExpertService& experts) : experts_(&experts) {}
  void seedProjectInstructions(const QString& folder) override {
    ProjectMemoryBoard::seedInstructions(folder, QString(), QString());
  }
  std::optional<QString> firstExpertId() override {
    if (!experts_ || experts_->experts().isEmpty()) return std::nullopt;
    return experts_->experts().first().expertId;
  }

 private:
  QPointer<ExpertService> experts_;
};

}  // namespace

void wireSidebar(AppServices& services) {
  services.shellTargets().sidebarLists.bind(
      std::make_shared<SidebarLists>(services.sidebar().experts()));

  SidebarPorts& ports = services.sidebar().ports();
  ports.updates.bind(std::make_shared<SidebarUpdateService>(services.updates(), services.state(),
                                                            services.windows()));
  ports.desktop.bind(std::make_shared<SidebarNetworkDesktop>());

  // A tenant switch empties the project list; the experts follow it.
  ExpertService* experts = &services.sidebar().experts();
  experts->setOwner(&services.config());
  QObject::connect(&services.containers(), &ContainerService::tenantGenerationChanged, experts,
                   [experts] {
                     experts->resetForTenantSwitch();
                     experts->loadExperts(2);
                   });
}

QWidget* makeSidebarView(AppServices& services, bool compact, bool hasPin) {
  auto* view = new SidebarView(sidebarEnvironment(services), compact, hasPin);
  QObject::connect(&services.updates(), &UpdateCheckService::changed, view,
                   &SidebarView::refreshNow);
  QObject::connect(&services.features().cloudDocInbox(), &CloudDocInboxService::totalUnreadChanged,
                   view, &SidebarView::refreshNow);
  QObject::connect(&services.sidebar(), &SidebarServices::focusConversationSearchRequested, view,
                   &SidebarView::focusSearch);
  return view;
}

QWidget* makeSidebarCentreView(AppServices& services, const QString& viewName) {
  if (viewName == QLatin1String("ProjectsCenterView")) return makeProjectsCentre(services);
  if (viewName == QLatin1String("ExpertsCenterView")) return makeExpertsCentre(services);
  return nullptr;
}

}  // namespace Wiring
