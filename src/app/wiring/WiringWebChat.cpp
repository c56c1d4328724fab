// What pages of the embedded sites reach beyond their host: skill intents over the app state,
// library items for the chat's composer, file previews and chat attachments through one download
// cache, and the web chat's turn context over the engine, the conversations and the local
// actions' folder; the other areas they reach are the page neighbours (WiringWebPages.cpp).
#include "agent/server/NativeActionDispatcher.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Office.h"
#include "app/wiring/Web.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/FolderFileIndex.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/voice/VoiceModeController.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "web/OfficeAttachmentCache.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/WebPageRequests.h"
#include "workspace/projects/ProjectContext.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QNetworkRequest>
#include <QPointer>

namespace Wiring {

namespace {

// The voice-mode controller, as a page's dictation borrows it.
// A web chat's voice request records through the chat's voice mode.
class VoiceModeMicrophone : public WebChatVoice {
 public:
  explicit VoiceModeMicrophone(VoiceModeController& voice) : voice_(&voice) {}
  bool isIdle() override {
    return voice_ && voice_->recordingState() == VoiceModeController::RecordingState::idle;
  }
  void start() override {
    if (voice_) voice_->ensureMicPermission(false);
  }
  void stop() override {
    if (voice_) voice_->stopRecording();
  }
  void cancel() override {
    if (voice_) voice_->cancelRecording();
  }
  void clearError() override {
    if (voice_) voice_->setErrorMessage(std::nullopt);
  }
  Restore takeTranscripts(std::function<void(const QString&)> receiver) override {
    if (!voice_) return {};
    auto earlier = voice_->sendTranscript;
    voice_->sendTranscript = std::move(receiver);
    return [voice = voice_, earlier] {
      if (voice) voice->sendTranscript = earlier;
    };
  }
  Restore watchErrors(std::function<void(const QString&)> watcher) override {
    if (!voice_) return {};
    const QPointer<VoiceModeController> voice = voice_;
    const QMetaObject::Connection connection =
        QObject::connect(voice, &VoiceModeController::errorMessageChanged, voice, [voice, watcher] {
          if (voice && voice->errorMessage()) watcher(*voice->errorMessage());
        });
    return [connection] { QObject::disconnect(connection); };
  }

 private:
  QPointer<VoiceModeController> voice_;
};

class EngineWebChat : public WebChatEngine {
 public:
  explicit EngineWebChat(WebSocketChatService& engine) : engine_(engine) {}
  // The web chat's requests carry what the engine's own requests carry.
  bool sessionHasWebView(const QString& sessionId) override {
    return engine_.panelHost()->hasDrivableWebPage(sessionId);
  }
  void applyBrowserHeaders(QNetworkRequest& request, const QString& sessionId) override {
    for (const auto& [name, value] : engine_.browserBridge()->sessionBrowserHeaders(
             sessionId.isEmpty() ? std::nullopt : std::optional<QString>(sessionId)))
      request.setRawHeader(name, value);
  }
  QJsonArray capabilityReport(const QStringList& caps, const QString& sessionId) override {
    return engine_.panelHost()->capabilityReport(caps, sessionId);
  }
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }

 private:
  WebSocketChatService& engine_;
};

class SessionsWebChat : public WebChatSessions {
 public:
  SessionsWebChat(WebSocketChatService& engine, ConversationService& conversations,
                  SessionFolderRegistry& folders, std::weak_ptr<NativeActionDispatcher> actions)
      : engine_(engine),
        conversations_(conversations),
        folders_(folders),
        actions_(std::move(actions)) {}
  std::optional<QString> adoptSession(const QString& sessionId, const std::optional<QString>& bound,
                                      const std::optional<QString>&) override {
    std::optional<QString> folder = bound;
    const std::optional<QString> current = engine_.currentSessionId();
    const Conversations& list = conversations_.conversations();
    const auto listed = std::find_if(
        list.cbegin(), list.cend(), [&](const Conversation& each) { return each.id == sessionId; });
    if (listed != list.cend()) {
      const Conversation conversation = *listed;
      folder = conversations_.folderOf(conversation);
      if (current != sessionId) conversations_.switchConversation(conversation);
    } else if (current != sessionId) {
      engine_.refreshCurrentStream();
      engine_.showSession(sessionId);
      conversations_.loadConversations();
    }
    // A folder picked here was recorded at the pick; any other the service named stays unused.
    if (folder && !folders_.localFolders().usable(*folder)) folder = std::nullopt;
    folders_.seed(sessionId, std::nullopt, folder);
    if (const auto dispatcher = actions_.lock()) dispatcher->setAuthorizedFolder(folder);
    return folder;
  }

 private:
  WebSocketChatService& engine_;
  ConversationService& conversations_;
  SessionFolderRegistry& folders_;
  std::weak_ptr<NativeActionDispatcher> actions_;
};

class StateWebChat : public WebChatAppState {
 public:
  explicit StateWebChat(AppState& state) : state_(state) {}
  bool showingExperts() override {
    return state_.showingExpertsCenter() || state_.openedExpertId().has_value();
  }
  bool isAuthenticated() override { return state_.isAuthenticated(); }
  void closeProjectsAndExperts() override { state_.closeProjectsAndExperts(); }

 private:
  AppState& state_;
};

// The folder dialog over the local folders' record, and a folder's index and project memory as
// a turn of the session would carry them.
class FoldersWebChat : public WebChatFolders {
 public:
  explicit FoldersWebChat(LocalFolderRecord& record) : record_(record) {}
  std::optional<QString> chooseFolder() override {
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow());
    // A refused folder (a system or credential folder) is no pick.
    if (folder.isEmpty() || !record_.remember(folder)) return std::nullopt;
    return folder;
  }
  QString indexText(const QString& folder) override {
    FolderFileIndex index =
        FolderDigest::refreshFolderIndex(folder, std::nullopt, QDateTime::currentDateTime());
    index.summaries = FolderDigest::refreshFolderSummaries(folder, index.paths, {});
    return FolderFileIndex::promptText(index, QString());
  }
  std::optional<QString> stableContext(const QString& folder) override {
    return ProjectContext::stableContext(folder);
  }

 private:
  LocalFolderRecord& record_;
};

class BrowserWebChat : public WebChatBrowser {
 public:
  explicit BrowserWebChat(BrowserBridgeService& bridge) : bridge_(&bridge) {}
  void bindBrowser(const QString& sessionId, const QString& label, int seconds) override {
    if (bridge_) bridge_->bind(sessionId, label, seconds);
  }

 private:
  QPointer<BrowserBridgeService> bridge_;
};

WebChatEnvironment webChatEnvironment(AppServices& services) {
  WebChatEnvironment chat;
  chat.voice = std::make_shared<VoiceModeMicrophone>(services.features().voiceMode());
  chat.neighbours = services.features().webChatNeighbours();
  return chat;
}

WebPageServices webPageServices(AppServices& services, QNetworkAccessManager* network) {
  ConfigManager& config = services.config();

  WebPageServices page;
  page.config = &config;
  page.settings = &services.settings();
  page.neighbours = services.features().webPageNeighbours();
  page.network = network;
  page.webChat = webChatEnvironment(services);
  page.containerEnabled = services.sidePanelContainer();
  page.keychain = &services.keychain();
  // One cache for chat attachments and library previews, so a file is fetched once.
  page.downloads = new OfficeAttachmentCache(*network, Paths::privateTempDirectory(), network);
  return page;
}

}  // namespace

void wireWebChat(AppServices& services) {
  WebChatNeighbours& neighbours = *services.features().webChatNeighbours();
  WebSocketChatService& engine = services.chatEngine();
  neighbours.engine.bind(std::make_shared<EngineWebChat>(engine));
  neighbours.sessions.bind(std::make_shared<SessionsWebChat>(
      engine, services.conversations(), services.sessionFolders(), services.localActions()));
  neighbours.appState.bind(std::make_shared<StateWebChat>(services.state()));
  neighbours.browser.bind(std::make_shared<BrowserWebChat>(services.features().browserBridge()));
  neighbours.folders.bind(
      std::make_shared<FoldersWebChat>(services.sessionFolders().localFolders()));
  officeContextForWebChat(services, neighbours);
}

std::function<bool(EmbeddedWebHost&, const BridgeRequest&, WebView*)> webPageRequests(
    AppServices& services, QNetworkAccessManager* network) {
  auto page = std::make_shared<const WebPageServices>(webPageServices(services, network));
  return [page](EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) {
    return WebPageRequests::dispatch(page, host, request, view);
  };
}

}  // namespace Wiring
