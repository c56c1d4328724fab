// The chat's own parts among the feature services: the composer with its lists, the skill form,
// voice mode, the chat panel's experts and cloud-PC consent, the browser extension's bridge and
// the message rows' and project pages' shared pieces.
#include "app/FeatureServices.h"

#include "app/AppServices.h"
#include "app/MessageRowParts.h"
#include "app/ProjectViewParts.h"
#include "app/wiring/SidePanel.h"

#include "api/ServerlessAPIClient.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/composer/PersonaDocMentionModel.h"
#include "chat/composer/PersonaDocumentSearch.h"
#include "chat/composer/SkillParamForm.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/ui/ActionCardBarPresenter.h"
#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/CloudPCResume.h"
#include "chat/ui/MenuBarChatWindow.h"
#include "chat/ui/PanelExperts.h"
#include "chat/voice/AudioDevice.h"
#include "chat/voice/MicRecorder.h"
#include "chat/voice/PCMPlayer.h"
#include "chat/voice/VoiceModeController.h"
#include "chat/voice/VoiceService.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "core/ConfigManager.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/DeploymentBrowserExtension.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "web/host/SidePanelChat.h"
#include "web/sidepanel/CloudPCControlStore.h"
#include "web/sidepanel/SidePanelStore.h"
#include "workspace/experts/Expert.h"
#include "workspace/experts/ExpertService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

std::optional<QString> chooseFormFile(const QString& title, const QStringList& nameFilters) {
  const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, {},
                                                    nameFilters.join(QStringLiteral(";;")));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// A running machine's live view opens as the session's cloud-PC tab in the side panel.
CloudPCResume::SidePanel cloudPCSidePanel(AppServices& services) {
  CloudPCResume::SidePanel panel;
  panel.enabled = [&services] { return services.sidePanelContainer(); };
  panel.openTab = [](const QString& sessionId, const QString& key, const QString& url,
                     const QString& title) {
    SidePanelStore& store = SidePanelStore::shared();
    const SidePanelState::InsertResult made = store.mutate(
        PanelOwner::session(sessionId), [&](SidePanelState& state, SidePanelClock& clock) {
          return state.insert({.key = key,
                               .kind = SidePanelKind::cloudPC,
                               .url = url,
                               .title = title,
                               .opener = SidePanelOpener::server},
                              clock, store.canEvict());
        });
    QList<CloudPCResume::EvictedTab> evicted;
    for (const SidePanelTab& tab : made.evicted)
      evicted.append({tab.id, SidePanelKinds::rawValue(tab.kind)});
    return evicted;
  };
  panel.syncWebViewPool = [] { SidePanelStore::shared().syncWebViewPool(); };
  return panel;
}

}  // namespace

void FeatureServices::makeChatParts() {
  AppServices& services = services_;
  WebSocketChatService& engine = services.chatEngine();
  ConversationService& conversations = services.conversations();
  AppState& state = services.state();
  ServerlessAPIClient& client = services.client();

  composer_ = std::make_unique<ComposerModel>(ComposerModel::Environment{
      .state = state,
      .engine = engine,
      .conversations = conversations,
      .config = services.config(),
      .officeAccountScope =
          [guarded = QPointer(&engine)] {
            return guarded ? guarded->officeAccountScope() : QStringLiteral("local\nlocal");
          },
  });
  ComposerModel* composer = composer_.get();
  composerSkills_ = new ComposerSkills({client, state, engine, conversations, *composer}, composer);
  auto* persona = new PersonaDocMentionModel(
      std::make_unique<PersonaDocumentServiceSearch>(client, client.session()), {}, composer);
  composerMentions_ = new ComposerMentions(
      {*composer, *composerSkills_,
       [&engine, &conversations,
        &record = services.sessionFolders().localFolders()]() -> std::optional<QString> {
         // Only the session's own folder: one inherited from its project does not count, nor
         // one the user never bound here.
         const std::optional<QString> id = engine.currentSessionId();
         if (!id) return std::nullopt;
         for (const Conversation& conversation : conversations.conversations())
           if (conversation.id == *id)
             return conversation.folderPath && record.usable(*conversation.folderPath)
                        ? conversation.folderPath
                        : std::nullopt;
         return std::nullopt;
       },
       persona},
      composer);
  composerMentions_->setObjectName(QStringLiteral("ComposerMentions"));
  composerModels_ = new ComposerModelChoice(
      {engine, conversations,
       [&state] { return !state.activeAgentId().value_or(QString()).trimmed().isEmpty(); },
       // The active expert's own default model, when its record names one.
       [&state, experts = QPointer(&services.sidebar().experts())]() -> std::optional<QString> {
         const QString agentId = state.activeAgentId().value_or(QString()).trimmed();
         if (agentId.isEmpty() || !experts) return std::nullopt;
         for (const Expert& expert : experts->experts())
           if (expert.expertId == agentId) return expert.defaultModel;
         return std::nullopt;
       }},
      composer);
  composerModels_->setObjectName(QStringLiteral("ComposerModelChoice"));
  composerAssist_ = new ComposerInputAssist({client, state, engine, *composer}, composer);
  historyImages_ =
      new HistoryImageFetch({client.session(), *composer,
                             [&config = services.config()] {
                               return QStringList{QUrl(config.apiBaseURL()).host().toLower()};
                             }},
                            composer);
  skillForm_ = std::make_unique<SkillParamForm>(SkillParamForm::Environment{
      .client = client, .state = state, .composer = *composer, .chooseFile = chooseFormFile});

  voicePlayer_ = std::make_unique<PCMPlayer>([] { return makeSystemAudioPlayback(); });
  voice_ = std::make_unique<VoiceService>(VoiceService::Environment{
      .endpoint = client,
      .network = sharedNetworkSession(),
      .settings = services.settings(),
      .player = *voicePlayer_,
      .socketBaseURL = {},
  });
  microphone_ = std::make_unique<MicRecorder>(makeSystemAudioCapture());
  voiceMode_ = std::make_unique<VoiceModeController>(VoiceModeController::Environment{
      .voice = *voice_,
      .recorder = *microphone_,
      .state = state,
      .clock = Clock::system(),
      .schedule = [](std::chrono::milliseconds delay,
                     std::function<void()> step) { QTimer::singleShot(delay, std::move(step)); },
  });
  voiceTranscripts_ = std::make_unique<VoiceTranscriptSender>(
      VoiceTranscriptSender::Environment{state, engine, conversations});

  chatPanelExperts_ = std::make_unique<PanelExperts>();
  // The consent lives as long as the engine, whose every request reads it.
  cloudPCConsent_ = std::make_unique<CloudPCConsent>(services.settings());
  actionCards_ = std::make_shared<ActionCardNeighbours>();
  chatWindow_ = std::make_shared<ChatWindowNeighbours>();
  cloudPCResume_ = std::make_unique<CloudPCResume>(CloudPCResume::Environment{
      .endpoint = client,
      .session = client.session(),
      .engine = engine,
      .state = state,
      .consent = *cloudPCConsent_,
      .sidePanel = cloudPCSidePanel(services),
  });
  cloudPCControl_ = std::make_unique<CloudPCControlStore>(CloudPCControlStore::Environment{
      .endpoint = client,
      .session = client.session(),
      .showBubble = [&state](const QString& message, BubbleColor color,
                             double seconds) { state.showBubble(message, color, seconds); },
      .chat = Wiring::sidePanelChat(services),
      .identity =
          [&config = services.config(), &client] {
            return config.tenantCode().value_or(QString()) + u'\n' +
                   client.cachedToken().value_or(QString());
          }});

  const DeploymentBrowserExtension extension = DeploymentBrowserExtension::current();
  browserBridge_ = std::make_unique<BrowserBridgeService>(BrowserBridgeOptions{
      .settings = services.settings(),
      .socketPath = {},
      .hostProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/velto-bridge-host"),
      .home = Paths::home(),
      .defaultExtensionID = extension.defaultExtensionID,
      .bundledExtensionIDs = extension.extensionIDs,
      .appVersion = BuildInfo::shortVersion(),
      .commandTimeout = std::chrono::seconds(45),
      .healthInterval = std::chrono::seconds(30),
      .peerUid = {},
      .log = {},
  });

  localAttachments_ = std::make_unique<LocalAttachmentRecord>(
      Paths::appSupportDirectory() + QStringLiteral("/sent_attachment_paths.json"));
  messageRows_ = std::make_unique<MessageRowParts>(services, *localAttachments_, *voiceMode_);
  projectViews_ = std::make_unique<ProjectViewParts>(services);
}
