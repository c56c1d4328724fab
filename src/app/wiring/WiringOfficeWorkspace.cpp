#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/OfficeWorkspaceParts.h"
#include "app/ShellPorts.h"
#include "app/SidePanelServices.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Office.h"
#include "app/wiring/Web.h"

#include "agent/actions/OfficeAccess.h"
#include "agent/server/NativeActionDispatcher.h"
#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatOfficeDesk.h"
#include "chat/sessions/ConversationService.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeConversion.h"
#include "office/OfficeFileIO.h"
#include "office/OfficeFiles.h"
#include "office/OfficePrivateClipboard.h"
#include "office/workspace/OfficeDocumentChatView.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeFilesMenu.h"
#include "office/workspace/OfficePanels.h"
#include "office/workspace/OfficeWorkspace.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "state/AppStateNeighbours.h"
#include "ui/ThemeManager.h"
#include "web/OfficeAttachmentCache.h"
#include "web/WebChatBridge.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

namespace {

// The quit, sign-out and tenant switch wait for every editor to close.
class StateOfficeEditors final : public AppStateOfficeEditors {
 public:
  explicit StateOfficeEditors(std::function<OfficeWorkspace*()> workspace)
      : workspace_(std::move(workspace)) {}
  bool hasOpenEditors() const override {
    OfficeWorkspace* workspace = workspace_();
    return workspace && !workspace->openEditors().isEmpty();
  }
  void closeAll(std::function<void(bool)> done) override {
    OfficeWorkspace* workspace = workspace_();
    if (!workspace) return done(true);
    workspace->closeAllEditors(std::nullopt, std::move(done));
  }

 private:
  std::function<OfficeWorkspace*()> workspace_;
};

// Deleting a session closes its editors first; a deleted session leaves every file's tasks.
class SessionEditors final : public SessionOfficeEditors {
 public:
  SessionEditors(std::function<OfficeWorkspace*()> workspace, SettingsStore& settings)
      : workspace_(std::move(workspace)), settings_(settings) {}
  bool hasOpenEditors(const QString& sessionId) const override {
    OfficeWorkspace* workspace = workspace_();
    if (!workspace) return false;
    for (OfficeEditor* editor : workspace->openEditors())
      if (workspace->placeOf(editor)->owner == PanelOwner::session(sessionId)) return true;
    return false;
  }
  void closeEditors(const QString& sessionId, std::function<void(bool)> done) override {
    OfficeWorkspace* workspace = workspace_();
    if (!workspace) return done(true);
    workspace->closeAllEditors(sessionId, std::move(done));
  }
  void forgetFileTask(const QString& sessionId) override {
    OfficeRecentFiles::removeTaskFromFileTasks(settings_, sessionId);
  }

 private:
  std::function<OfficeWorkspace*()> workspace_;
  SettingsStore& settings_;
};

// The chat engine asks whether an editor is open and, before a send, for the block of the
// document shown in the session's side panel.
class EngineOfficeDesk final : public ChatOfficeDesk {
 public:
  explicit EngineOfficeDesk(std::function<OfficeWorkspace*()> workspace)
      : workspace_(std::move(workspace)) {}
  bool hasOpenEditor() const override {
    OfficeWorkspace* workspace = workspace_();
    return workspace && !workspace->openEditors().isEmpty();
  }
  void contextForSend(const QString& sessionId, std::function<bool()> stillWanted,
                      std::function<void(const std::optional<QString>&)> done) override {
    OfficeWorkspace* workspace = workspace_();
    if (!workspace) return done(std::nullopt);
    workspace->agentContextForSend(sessionId, std::move(stillWanted), std::move(done));
  }

 private:
  std::function<OfficeWorkspace*()> workspace_;
};

// The side panel's tabs of office files: opening one that an editor already shows, closing
// through that editor, and moving its editor to the file workspace or a window of its own.
class PanelEditors final : public SidePanelEditors {
 public:
  PanelEditors(std::function<OfficeWorkspace*()> made, SidePanelStore& store)
      : made_(std::move(made)), store_(store) {}

  std::optional<SidePanelEditorTab> openEditorTab(const QString& path) override {
    OfficeWorkspace* open = made_();
    OfficeEditor* editor = open ? open->openEditorOf(OfficeFiles::canonicalPath(path)) : nullptr;
    const auto place = open ? open->placeOf(editor) : std::nullopt;
    if (!editor || !place || !place->tabId) return std::nullopt;
    if (place->owner.kind() == PanelOwner::Kind::session)
      open->neighbours()->switchToSession(place->owner.id());
    open->bringWindowToFront(editor);
    return SidePanelEditorTab{place->owner, *place->tabId};
  }
  bool editorShowsTab(const SidePanelTab& tab) override {
    OfficeWorkspace* open = made_();
    if (!open) return false;
    const SidePanelStore::States& states = store_.states();
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
      if (it->tab(tab.id) && open->editorOfTab(it.key(), tab.id)) return true;
    return false;
  }
  void closeThroughEditor(const PanelOwner& owner, const QString& tabId,
                          std::function<void(bool)> done) override {
    OfficeWorkspace* open = made_();
    if (!open) return done(true);
    open->closeEditor(owner, tabId, std::move(done));
  }
  // Without a web engine no editor can be made, so there is nothing to move.
  bool movesTabs() const override { return !WebProfile::unavailableReason(); }
  void moveToWorkspace(const PanelOwner& owner, const SidePanelTab& tab) override {
    OfficeWorkspace* workspace = made_();
    if (!workspace) return;
    workspace->moveToWorkspace(workspace->editorFor(tab.url, owner, tab.id));
  }
  void openInWindow(const PanelOwner& owner, const SidePanelTab& tab) override {
    OfficeWorkspace* workspace = made_();
    if (!workspace) return;
    workspace->openInIndependentWindow(workspace->editorFor(tab.url, owner, tab.id));
  }

 private:
  std::function<OfficeWorkspace*()> made_;
  SidePanelStore& store_;
};

// The agent's office actions: which files editors hold, and the channel to the calling
// session's open buffers. Without a workspace no editor is open.
class AgentOfficeAccess final : public OfficeAccess {
 public:
  explicit AgentOfficeAccess(std::function<OfficeWorkspace*()> made) : made_(std::move(made)) {}

  std::optional<QString> toolPath() const override { return std::nullopt; }
  bool hasEditors() const override { return true; }
  QStringList openEditorPaths() const override {
    QStringList paths;
    if (OfficeWorkspace* workspace = made_())
      for (OfficeEditor* editor : workspace->openEditors()) paths << editor->path();
    return paths;
  }
  bool editorOwnedBySession(const QString& session, const QString& path) const override {
    OfficeWorkspace* workspace = made_();
    return workspace && workspace->fileHasDocumentChat(session, path);
  }
  void runEditorAction(const QString& path, const QString& command, const QJsonObject& arguments,
                       const QString& session,
                       std::function<void(QJsonObject)> done) const override {
    const auto refuse = [&done](const QString& error) {
      done({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
    };
    OfficeWorkspace* workspace = made_();
    if (!workspace) return refuse(QStringLiteral("文件未在此聊天打开或账号已变化"));
    workspace->runAgentEditorAction(
        path, command, arguments, session, [done](OfficeOutcome<QJsonObject> reply) {
          if (reply.isOk()) return done(reply.value());
          done({{QStringLiteral("ok"), false}, {QStringLiteral("error"), reply.error().message}});
        });
  }

 private:
  std::function<OfficeWorkspace*()> made_;
};

// What the office workspace asks of the app: the sessions, the shell's windows and bubbles, the
// document chats' pages and views, and the attachments' cache made with the workspace.
class AppAroundOffice final : public OfficeWorkspaceNeighbours {
 public:
  AppAroundOffice(AppServices& services, QPointer<OfficeAttachmentCache> attachments)
      : services_(services),
        store_(services.features().sidePanel().store),
        attachments_(std::move(attachments)) {}

  bool isAuthenticated() override { return services_.state().isAuthenticated(); }
  std::optional<QString> currentSessionId() override {
    return services_.chatEngine().currentSessionId();
  }
  bool hasConversation(const QString& id) override {
    const Conversations& list = services_.conversations().conversations();
    return std::any_of(list.begin(), list.end(),
                       [&](const Conversation& conversation) { return conversation.id == id; });
  }
  void createConversation(std::function<void(std::optional<QString>)> done) override {
    services_.conversations().createConversation(
        std::nullopt, std::nullopt, [done](const std::optional<Conversation>& made) {
          done(made ? std::optional<QString>(made->id) : std::nullopt);
        });
  }
  void switchToSession(const QString& id) override {
    ConversationService& conversations = services_.conversations();
    WebSocketChatService& engine = services_.chatEngine();
    for (const Conversation& conversation : conversations.conversations())
      if (conversation.id == id) return conversations.switchConversation(conversation);
    // Not in the loaded list yet: the engine shows it and the list fetches it.
    engine.showSession(id);
    store_.dropLiveDrafts(id);
    conversations.loadConversations();
  }
  void renameConversation(const QString& id, const QString& title) override {
    services_.conversations().renameConversation(id, title);
  }
  QJsonArray clientCapabilities(const QString& sessionId) override {
    return services_.chatEngine().panelHost()->capabilityReport({}, sessionId);
  }
  void closeAllCenters() override { services_.state().closeAllCenters(); }
  void openMainWindow() override { services_.windows().openMainWindow(); }
  std::optional<QRect> mainWindowFrame() override {
    const QWidget* window = services_.windows().mainWindow();
    if (!window || !window->isVisible()) return std::nullopt;
    return window->frameGeometry();
  }
  void toast(const QString& message) override {
    services_.state().showBubble(message, BubbleColor::warning, 3);
  }
  QWidget* documentChatView(OfficeDocumentChat& chat) override {
    return new OfficeDocumentChatView(chat, services_.theme());
  }
  EmbeddedWebHost* documentChatHost() override { return Wiring::makeDocumentChatHost(services_); }
  void fetchAttachment(
      const QUrl& url, const QString& name, const QString& refId, const QString& scope,
      qint64 limit,
      std::function<void(const std::optional<QString>&, const QString&)> done) override {
    if (!attachments_) return done(std::nullopt, QStringLiteral("附件下载不可用"));
    attachments_->file(url, name, refId, scope, limit, std::move(done));
  }

 private:
  AppServices& services_;
  SidePanelStore& store_;
  QPointer<OfficeAttachmentCache> attachments_;
};

// The shell's open command and panel, and the quit's close of every editor.
class WorkspaceWindows : public ShellOfficeWorkspace {
 public:
  explicit WorkspaceWindows(AppServices& services) : services_(services) {}
  void openOfficeDocument(const QString& path) override {
    services_.features().office().workspace->openFromWindow(nullptr, path, false);
  }
  void showOfficeOpenPanel() override {
    services_.features().office().workspace->showOpenPanel(false, true);
  }
  void closeEditorsForQuit(std::function<void()> done) override {
    OfficeWorkspace* workspace = services_.features().office().workspace;
    if (!workspace) return done();
    workspace->closeAllForQuit(std::move(done));
  }

 private:
  AppServices& services_;
};

}  // namespace

namespace Wiring {

void wireOfficeWorkspace(AppServices& services) {
  OfficeWorkspaceParts* holder = &services.features().office();
  holder->workspace->neighbours().bind(std::make_shared<AppAroundOffice>(
      services, QPointer<OfficeAttachmentCache>(holder->attachments)));

  // The neighbours below may be asked while the teardown has ended the workspace.
  const QPointer<OfficeWorkspace> alive(holder->workspace);
  const auto made = [alive] { return alive.data(); };

  SidePanelStore& store = services.features().sidePanel().store;
  store.editors().bind(std::make_shared<PanelEditors>(made, store));

  // A kind's spare editor page (made once a document of that kind has opened) belongs to the
  // account that opened it; sign-out drops the spares.
  AppState& state = services.state();
  QObject::connect(&state, &AppState::identityCleared, &state, [made] {
    if (OfficeWorkspace* open = made(); open && open->pages()) open->pages()->clear();
  });

  services.shellPorts().officeWorkspace.bind(std::make_shared<WorkspaceWindows>(services));

  services.state().officeEditors().bind(std::make_shared<StateOfficeEditors>(made));
  services.conversations().officeEditors().bind(
      std::make_shared<SessionEditors>(made, services.settings()));
  WebSocketChatService& engine = services.chatEngine();
  engine.officeDesk().bind(std::make_shared<EngineOfficeDesk>(made));
  services.localActions()->office().bind(std::make_shared<AgentOfficeAccess>(made));
  QObject::connect(&engine, &WebSocketChatService::filesMayHaveChanged, &engine,
                   [made](const std::optional<QString>& sessionId) {
                     if (OfficeWorkspace* open = made()) open->recheckOpenEditors(sessionId);
                   });
}

QWidget* makeOfficeFilesMenu(AppServices& services, QWidget* parent) {
  return new OfficeFilesMenu(*services.features().office().workspace, false, std::nullopt, parent);
}

namespace {

class PanelFilesWebChat : public WebChatPanelFiles {
 public:
  PanelFilesWebChat(AppServices& services, SidePanelStore& store)
      : services_(services), store_(&store) {}
  std::optional<QString> panelOwnerSession() override {
    const std::optional<PanelOwner> owner = store_ ? store_->currentOwner() : std::nullopt;
    if (!owner || owner->kind() != PanelOwner::Kind::session) return std::nullopt;
    return owner->id();
  }
  std::optional<QString> visibleFilePath() override {
    return store_ ? store_->visibleFilePath() : std::nullopt;
  }
  bool editorContext(const QString& sessionId,
                     std::function<void(std::optional<QString>)> done) override {
    OfficeWorkspace* workspace = services_.features().office().workspace;
    if (!workspace) {
      done(std::nullopt);
      return true;
    }
    workspace->agentContextForChat(sessionId, std::move(done));
    return true;
  }

 private:
  AppServices& services_;
  QPointer<SidePanelStore> store_;
};

}  // namespace

void officeContextForWebChat(AppServices& services, WebChatNeighbours& chat) {
  chat.panelFiles.bind(
      std::make_shared<PanelFilesWebChat>(services, services.features().sidePanel().store));
}

bool openAttachmentInOfficeEditor(AppServices& services, const QString& path) {
  if (!officeEditorKind(path) || WebProfile::unavailableReason()) return false;
  services.features().office().workspace->openFromWindow(nullptr, path, false);
  return true;
}

}  // namespace Wiring
