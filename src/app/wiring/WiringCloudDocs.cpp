// Cloud documents, the document inbox and the knowledge base: their services (made once as
// children of the app state), tenant resets, the pushed mentions and their notifications, the
// sidebar's badge and first load, document windows behind "velto://doc", notification clicks
// and report links, and the knowledge centre page.
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "features/clouddocs/CloudDocAuthCodes.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "features/clouddocs/CloudDocLinks.h"
#include "features/clouddocs/CloudDocWindowRegistry.h"
#include "features/clouddocs/KnowledgeCenterView.h"
#include "features/clouddocs/KnowledgeService.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "platform/SharedNetworkSession.h"
#include "sidebar/SidebarEnvironment.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "web/WebProfile.h"

#include <QDesktopServices>
#include <QPointer>

namespace Wiring {

namespace {

class CloudDocWindows : public ShellCloudDocs {
 public:
  explicit CloudDocWindows(CloudDocWindowRegistry& windows) : windows_(&windows) {}
  void open(const QString& docId, const std::optional<ShellDocAnchor>& anchor) override {
    if (!windows_) return;
    windows_->open(docId,
                   anchor ? CloudDocAnchor::fromName(anchor->name, anchor->value) : std::nullopt);
  }

 private:
  QPointer<CloudDocWindowRegistry> windows_;
};

class SidebarInboxCount : public SidebarInbox {
 public:
  explicit SidebarInboxCount(CloudDocInboxService& inbox) : inbox_(&inbox) {}
  std::optional<qint64> inboxUnread() override {
    return inbox_ ? inbox_->totalUnread() : std::nullopt;
  }
  void loadInboxOnce() override {
    if (inbox_ && !inbox_->loadedOnce()) inbox_->loadBoth();
  }

 private:
  QPointer<CloudDocInboxService> inbox_;
};

class InboxStart : public ShellStart {
 public:
  explicit InboxStart(CloudDocInboxService& inbox) : inbox_(inbox) {}
  void start() override { inbox_.startObservingActivation(); }

 private:
  CloudDocInboxService& inbox_;
};

}  // namespace

bool openWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  return QDesktopServices::openUrl(url);
}

void postMentionNotices(CloudDocInboxService& inbox, NotificationManager& notifications) {
  QObject::connect(&inbox, &CloudDocInboxService::mentionNotice, &notifications,
                   [&notifications](const DocMentionNotice& notice) {
                     std::optional<ShellDocAnchor> anchor;
                     if (notice.anchor)
                       anchor = ShellDocAnchor{notice.anchor->name(), notice.anchor->value};
                     notifications.postDocMentionNotification(notice.title, notice.body,
                                                              notice.mentionId, notice.docId,
                                                              notice.tenantCode, anchor);
                   });
}

void wireCloudDocs(AppServices& services) {
  AppState& state = services.state();
  CloudDocInboxService& inbox = services.features().cloudDocInbox();
  KnowledgeService& knowledge = services.features().knowledge();
  state.registerTenantReset(TenantResetSlot::CloudDocInboxService, &inbox);
  state.registerTenantReset(TenantResetSlot::KnowledgeService, &knowledge);

  services.shellPorts().cloudDocInbox.bind(std::make_shared<InboxStart>(inbox));
  QObject::connect(&services.chatEngine(), &WebSocketChatService::mentionPushed, &inbox,
                   &CloudDocInboxService::handleMentionFrame);
  postMentionNotices(inbox, services.notifications());

  services.shellTargets().cloudDocs.bind(
      std::make_shared<CloudDocWindows>(services.features().cloudDocWindows()));

  services.sidebar().ports().inbox.bind(std::make_shared<SidebarInboxCount>(inbox));
}

std::optional<QString> cloudDocIdOfLink(AppServices& services, const QUrl& url) {
  return CloudDocLinks::docIdFromURL(url, QUrl(services.config().docWebBaseURL()));
}

QWidget* makeKnowledgeCentre(AppServices& services) {
  return new KnowledgeCenterView(services.features().knowledge(), services.theme(),
                                 [](const QUrl& url) { openWebAddress(url); });
}

}  // namespace Wiring
