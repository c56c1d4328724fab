// What the embedded sites' page requests reach beyond their hosts: the skill hand-offs over the
// app state and the chat engine, the app state's toasts,
// centres and pending attachments, the design centre and its site, the windows a page opens,
// the chat's sessions and ingestion, the personas, the document inbox, the asset library, and the
// shown session, office editors and side panel a page's file reaches.
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/IngestService.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Web.h"
#include "chat/engine/ChatEngine.h"
#include "features/assets/AssetLibraryService.h"
#include "features/assets/AssetPreview.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "state/AppState.h"
#include "web/host/EmbeddedWebHosts.h"
#include "web/host/WebPageNeighbours.h"
#include "web/sidepanel/SidePanelStore.h"
#include "workspace/personas/PersonaDelegateService.h"
#include "workspace/personas/PersonaFolderSyncer.h"

#include <QPointer>

namespace Wiring {

namespace {

class SkillsWebPage : public WebPageSkills {
 public:
  SkillsWebPage(AppState& state, WebSocketChatService& engine) : state_(state), engine_(engine) {}
  bool isAuthenticated() override { return state_.isAuthenticated(); }
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }
  std::optional<ForcedSkill> pendingForcedSkill() override { return state_.pendingForcedSkill(); }
  void setPendingForcedSkill(const std::optional<ForcedSkill>& skill) override {
    state_.setPendingForcedSkill(skill);
  }
  std::optional<QString> pendingChatDraft() override { return state_.pendingChatDraft(); }
  void setPendingChatDraft(const std::optional<QString>& draft) override {
    state_.setPendingChatDraft(draft);
  }

 private:
  AppState& state_;
  WebSocketChatService& engine_;
};

class StateWebPage : public WebPageAppState {
 public:
  explicit StateWebPage(AppState& state) : state_(state) {}
  void showBubble(const QString& message, BubbleColor color, double seconds) override {
    state_.showBubble(message, color, seconds);
  }
  void closeAllCenters() override { state_.closeAllCenters(); }
  void appendAttachment(const MessageImage& image) override {
    QList<MessageImage> images = state_.pendingChatAttachments();
    images.append(image);
    state_.setPendingChatAttachments(images);
  }
  bool isAuthenticated() override { return state_.isAuthenticated(); }

 private:
  AppState& state_;
};

// The design centre over the app state, and its site's host once the hosts have made it; no
// place is shown once the hosts are gone.
class DesignWebPage : public WebPageDesign {
 public:
  DesignWebPage(AppState& state, EmbeddedWebHosts* hosts) : state_(state), hosts_(hosts) {}
  void showDesignCentre() override {
    state_.closeAllCenters();
    state_.setShowingDesignCenter(true);
  }
  void navigateDesign(const DesignWebNavTarget& target, DesignNavEntry entry) override {
    if (hosts_) hosts_->design().navigate(target, entry);
  }

 private:
  AppState& state_;
  QPointer<EmbeddedWebHosts> hosts_;
};

class WindowsWebPage : public WebPageWindows {
 public:
  WindowsWebPage(ShellTargets& targets, MainWindowManager& windows)
      : targets_(targets), windows_(windows) {}
  void openCloudDoc(const QString& docId, const std::optional<QString>& anchor) override {
    std::optional<ShellDocAnchor> where;
    if (anchor) where = ShellDocAnchor{QStringLiteral("anchor"), *anchor};
    targets_.cloudDocs->open(docId, where);
  }
  void openReportWindow(const QUrl& report) override {
    targets_.reportPanels->openReportWindow(report);
  }
  void openMainWindow() override { windows_.openMainWindow(); }

 private:
  ShellTargets& targets_;
  MainWindowManager& windows_;
};

class ChatWebPage : public WebPageChat {
 public:
  ChatWebPage(std::function<void(std::function<void(bool)>)> session, IngestService& ingest)
      : session_(std::move(session)), ingest_(ingest) {}
  void ensureChatSession(std::function<void(bool)> done) override { session_(std::move(done)); }
  void sendAsNewChat(const QString& text) override {
    ingest_.ingest(text, {}, IngestService::Source::webBridge);
  }

 private:
  std::function<void(std::function<void(bool)>)> session_;
  IngestService& ingest_;
};

class PersonasWebPage : public WebPagePersonas {
 public:
  explicit PersonasWebPage(AppServices& services) : services_(services) {}
  void refreshPersonaBadge() override {
    PersonaDelegateService& personas = services_.features().personaDelegate();
    personas.refreshBadge(personas.generation());
  }
  bool personaLocalFolder(const QString& type, const QMap<QString, QString>& payload) override {
    services_.features().personaFolderSyncer().handleBridgeMessage(type, payload);
    return true;
  }

 private:
  AppServices& services_;
};

class InboxWebPage : public WebPageDocInbox {
 public:
  explicit InboxWebPage(AppServices& services) : services_(services) {}
  void reloadDocInbox() override { services_.features().cloudDocInbox().loadBoth(); }

 private:
  AppServices& services_;
};

// The shown session of the chat engine, and the office editors behind the shell's file opening.
class ChatFilesWebPage : public WebPageChatFiles {
 public:
  ChatFilesWebPage(WebSocketChatService& engine, ShellPorts& hooks)
      : engine_(engine), hooks_(hooks) {}
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }
  bool openOffice(const QString& path, std::function<void(const QString&)> done) override {
    hooks_.fileOpening->openFile(path, std::move(done));
    return true;
  }
  void openFileTab(const QString& sessionId, const QString& path) override {
    SidePanelStore::shared().openFileTab(path, PanelOwner::session(sessionId));
  }

 private:
  WebSocketChatService& engine_;
  ShellPorts& hooks_;
};

// The asset library's service and preview, as the page requests reach them.
// Items are attached through the service; previews show over the library page.
class AssetsWebPage : public WebPageAssets {
 public:
  AssetsWebPage(AssetLibraryService& service, AssetPreview& preview)
      : service_(&service), preview_(&preview) {}
  void attachToChat(const AssetItem& item, const QString& fileName) override {
    if (service_) service_->attachToChat(item, fileName, item.kind, item.refId);
  }
  void preview(const AssetItem& item) override {
    if (preview_) preview_->load(item);
  }

 private:
  QPointer<AssetLibraryService> service_;
  QPointer<AssetPreview> preview_;
};

}  // namespace

void wireWebPages(AppServices& services) {
  FeatureServices& features = services.features();
  WebPageNeighbours& neighbours = *features.webPageNeighbours();
  AppState& state = services.state();
  neighbours.skills.bind(std::make_shared<SkillsWebPage>(state, services.chatEngine()));
  neighbours.appState.bind(std::make_shared<StateWebPage>(state));
  neighbours.design.bind(std::make_shared<DesignWebPage>(state, features.embeddedHosts()));
  neighbours.windows.bind(
      std::make_shared<WindowsWebPage>(services.shellTargets(), services.windows()));
  neighbours.chat.bind(
      std::make_shared<ChatWebPage>(assetChatSession(services), services.ingest()));
  neighbours.personas.bind(std::make_shared<PersonasWebPage>(services));
  neighbours.docInbox.bind(std::make_shared<InboxWebPage>(services));
  neighbours.assets.bind(
      std::make_shared<AssetsWebPage>(features.assetLibrary(), features.assetPreview()));
  neighbours.chatFiles.bind(
      std::make_shared<ChatFilesWebPage>(services.chatEngine(), services.shellPorts()));
}

}  // namespace Wiring
