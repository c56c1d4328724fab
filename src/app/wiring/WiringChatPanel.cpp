#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Office.h"
#include "app/wiring/Workspace.h"

#include "api/ServerlessAPIClient.h"
#include "app/MainWindowView.h"
#include "chat/composer/AttachmentMenu.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/PendingAttachmentStrip.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/ActionCardBarPresenter.h"
#include "chat/ui/ChatEmptyStateView.h"
#include "chat/ui/ChatHeaderBar.h"
#include "chat/ui/CloudPCChip.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/CloudPCResume.h"
#include "chat/ui/HeaderProjectFiles.h"
#include "chat/ui/PanelExperts.h"
#include "platform/SettingsStore.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "web/sidepanel/SidePanelStore.h"
#include "workspace/experts/ExpertService.h"

#include <QFileDialog>
#include <QPointer>

namespace Wiring {

namespace {

PanelExpertList panelExperts(const Experts& experts) {
  PanelExpertList list;
  for (const Expert& expert : experts) {
    list.append({.expertId = expert.expertId,
                 .name = expert.name,
                 .description = expert.description,
                 .sensitivity = expert.sensitivity,
                 .symbolName = expert.symbolName(),
                 .suggestedQuestions = expert.suggestedQuestions,
                 .suggestedQuestionPool = expert.suggestedQuestionPool});
  }
  return list;
}

// Every request of the engine reads the user's cloud PC consent of its session.
class EngineCloudPCConsent final : public CloudPCConsentSource {
 public:
  explicit EngineCloudPCConsent(QPointer<CloudPCConsent> consent) : consent_(std::move(consent)) {}
  std::optional<bool> consent(const QString& sessionId) const override {
    return consent_ ? consent_->consent(sessionId) : std::nullopt;
  }

 private:
  QPointer<CloudPCConsent> consent_;
};

// The consent an action card's "enable_cloud_pc" gives, into the chat panel's one store, which
// the engine's requests read.
class ConsentActionCards : public ActionCardConsent {
 public:
  explicit ConsentActionCards(CloudPCConsent* consent) : consent_(consent) {}
  void setCloudPCConsent(bool allowed, const std::optional<QString>& sessionId) override {
    if (consent_) consent_->setConsent(allowed, sessionId);
  }

 private:
  QPointer<CloudPCConsent> consent_;
};

}  // namespace

void wireChatPanel(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  FeatureServices& features = services.features();

  // The experts the panel shows follow the sidebar's experts service.
  PanelExperts* experts = &features.chatPanelExperts();
  ExpertService& expertService = services.sidebar().experts();
  experts->setExperts(panelExperts(expertService.experts()));
  QObject::connect(
      &expertService, &ExpertService::expertsChanged, experts,
      [experts, &expertService] { experts->setExperts(panelExperts(expertService.experts())); });

  CloudPCConsent* consent = &features.cloudPCConsent();
  engine.cloudPCConsent().bind(std::make_shared<EngineCloudPCConsent>(consent));
  features.actionCards()->consent.bind(std::make_shared<ConsentActionCards>(consent));
  // A consent given in a new conversation before it had an id belongs to the session made for it.
  // So does one given before a session the server named became current, once a turn goes out.
  QObject::connect(&services.conversations(), &ConversationService::conversationCreated, consent,
                   &CloudPCConsent::clearPending);
  QObject::connect(&services.features().composer(), &ComposerModel::turnAboutToDispatch, consent,
                   [consent, &engine] {
                     if (const std::optional<QString> current = engine.currentSessionId())
                       consent->clearPending(*current);
                   });
}

ChatPanelWidgets makeChatPanelWidgets(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  ComposerModel& model = services.features().composer();
  PanelExperts& experts = services.features().chatPanelExperts();
  CloudPCConsent& consent = services.features().cloudPCConsent();
  CloudPCResume& resume = services.features().cloudPCResume();
  ChatPanelWidgets widgets;
  HeaderProjectFiles* projectFiles = makeHeaderProjectFiles(services, nullptr);
  widgets.headerBar = new ChatHeaderBar({services.state(), engine, services.conversations(),
                                         services.containers(), experts, services.artifacts(),
                                         services.settings(), services.theme(), projectFiles});
  projectFiles->setParent(widgets.headerBar);
  auto* header = static_cast<ChatHeaderBar*>(widgets.headerBar);
  header->setOfficeFilesMenu(makeOfficeFilesMenu(services, widgets.headerBar));
  // The session-list toggle flips the main window's stored flag, and follows it when the menu
  // command flips it.
  SettingsStore& settings = services.settings();
  header->setSidebarVisible(settings.value(MainWindowView::sidebarVisibleKey, true).toBool());
  QObject::connect(
      header, &ChatHeaderBar::sidebarVisibleRequested, &settings,
      [&settings](bool visible) { settings.setValue(MainWindowView::sidebarVisibleKey, visible); });
  QObject::connect(&settings, &SettingsStore::valueChanged, header,
                   [header, &settings](const QString& key) {
                     if (key == MainWindowView::sidebarVisibleKey)
                       header->setSidebarVisible(
                           settings.value(MainWindowView::sidebarVisibleKey, true).toBool());
                   });
  widgets.emptyState = new ChatEmptyStateView(
      {services.state(), services.containers(), experts, engine, services.theme()},
      [guarded = QPointer<ComposerModel>(&model)](const QString& prompt) {
        if (guarded) guarded->fillPromptFromEmptyState(prompt);
      });
  widgets.pendingAttachments = new PendingAttachmentStrip(model, services.theme());
  widgets.cloudPCChip = new CloudPCChip(consent, engine, services.theme());
  {
    ComposerSkills* skills = &services.features().composerSkills();
    widgets.attachmentMenu = new AttachmentMenu({
        .composer = model,
        .skills = *skills,
        .engine = engine,
        .state = services.state(),
        .conversations = services.conversations(),
        .experts = experts,
        .consent = consent,
        .resume = resume,
        .theme = services.theme(),
        .chooseFiles = [] { return QFileDialog::getOpenFileNames(); },
        .reloadExperts = [&expertService =
                              services.sidebar().experts()] { expertService.loadExperts(0); },
    });
  }
  return widgets;
}

}  // namespace Wiring
