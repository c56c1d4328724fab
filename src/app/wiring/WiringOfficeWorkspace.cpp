#include "app/AppServices.h"
#include "app/MainWindowManager.h"
#include "app/ShellHooks.h"
#include "app/wiring/Wiring.h"

#include "chat/engine/ChatOfficeDesk.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ConversationService.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFileIO.h"
#include "office/OfficeFiles.h"
#include "office/OfficePrivateClipboard.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeFilesMenu.h"
#include "office/workspace/OfficePanels.h"
#include "office/workspace/OfficeWorkspace.h"
#include "state/AppState.h"
#include "state/AppStateNeighbours.h"
#include "ui/ThemeManager.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/sidepanel/SidePanelStore.h"

namespace {

// What the workspace needs to exist: its file worker, panels and dialogs, made with it.
struct WorkspaceHolder : QObject {
  explicit WorkspaceHolder(QObject* parent) : QObject(parent), io(new OfficeFileIO(this)) {}
  ~WorkspaceHolder() override { delete workspace; }
  OfficeFileIO* io;
  DesktopWebDialogs dialogs;
  DesktopOfficePanels panels;
  OfficeWorkspace* workspace = nullptr;
};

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

// The chat engine asks whether an editor is open; the block of the open documents that goes
// with a turn comes with the open-editor context, so none goes yet.
class EngineOfficeDesk final : public ChatOfficeDesk {
 public:
  explicit EngineOfficeDesk(std::function<OfficeWorkspace*()> workspace)
      : workspace_(std::move(workspace)) {}
  bool hasOpenEditor() const override {
    OfficeWorkspace* workspace = workspace_();
    return workspace && !workspace->openEditors().isEmpty();
  }
  void contextForSend(const QString&, std::function<bool()>,
                      std::function<void(const std::optional<QString>&)> done) override {
    done(std::nullopt);
  }

 private:
  std::function<OfficeWorkspace*()> workspace_;
};

// The app's side-panel store, made with the side panel's services.
SidePanelStore& panelStore(AppServices& services) {
  Wiring::sidePanelCapsMirror(services);
  return *services.state().findChild<SidePanelStore*>();
}

OfficeWorkspace::Hooks workspaceHooks(AppServices& services) {
  AppState& state = services.state();
  SidePanelStore& store = panelStore(services);
  WebSocketChatService& engine = services.chatEngine();
  ConversationService& conversations = services.conversations();
  OfficeWorkspace::Hooks hooks;
  hooks.isAuthenticated = [&state] { return state.isAuthenticated(); };
  hooks.currentSessionId = [&engine] { return engine.currentSessionId(); };
  hooks.hasConversation = [&conversations](const QString& id) {
    const Conversations& list = conversations.conversations();
    return std::any_of(list.begin(), list.end(),
                       [&](const Conversation& conversation) { return conversation.id == id; });
  };
  hooks.createConversation = [&conversations](std::function<void(std::optional<QString>)> done) {
    conversations.createConversation(std::nullopt, std::nullopt,
                                     [done](const std::optional<Conversation>& made) {
                                       done(made ? std::optional<QString>(made->id) : std::nullopt);
                                     });
  };
  hooks.switchToSession = [&conversations, &engine, &store](const QString& id) {
    for (const Conversation& conversation : conversations.conversations())
      if (conversation.id == id) return conversations.switchConversation(conversation);
    // Not in the loaded list yet: the engine shows it and the list fetches it.
    const std::optional<QString> previous = engine.currentSessionId();
    engine.setCurrentSessionId(id);
    engine.noteSessionSwitch(previous);
    store.dropLiveDrafts(id);
    conversations.loadConversations();
  };
  hooks.closeAllCenters = [&state] { state.closeAllCenters(); };
  hooks.openMainWindow = [&services] { services.windows().openMainWindow(); };
  hooks.toast = [&state](const QString& message) {
    state.showBubble(message, BubbleColor::warning, 3);
  };
  return hooks;
}

const QString kHolderName = QStringLiteral("officeWorkspace");

// The workspace once something made it; until a file opens or a pane shows there are no editors.
OfficeWorkspace* madeWorkspace(AppServices& services) {
  auto* holder = services.state().findChild<WorkspaceHolder*>(kHolderName);
  return holder ? holder->workspace : nullptr;
}

}  // namespace

namespace Wiring {

OfficeWorkspace& officeWorkspace(AppServices& services) {
  const QString& name = kHolderName;
  if (OfficeWorkspace* made = madeWorkspace(services)) return *made;
  auto* holder = new WorkspaceHolder(&services.state());
  holder->setObjectName(name);
  holder->workspace = new OfficeWorkspace(
      OfficeWorkspace::Parts{services.config(), services.settings(), *holder->io, holder->dialogs,
                             holder->panels, panelStore(services), services.theme(),
                             [] {
                               return WebProfile::unavailableReason() ? nullptr
                                                                      : WebProfile::shared();
                             },
                             std::make_shared<OfficePrivateClipboard>(), {}},
      workspaceHooks(services));
  return *holder->workspace;
}

void wireOfficeWorkspace(AppServices& services) {
  // Made on first use: the theme and the web engine are asked for only then.
  const auto made = [&services] { return madeWorkspace(services); };
  const auto workspace = [&services] { return &officeWorkspace(services); };

  SidePanelStore& store = panelStore(services);
  SidePanelStore::Hooks& panel = store.hooks();
  panel.openEditorTab = [made](const QString& path) -> std::optional<SidePanelStore::EditorTab> {
    OfficeWorkspace* open = made();
    OfficeEditor* editor = open ? open->openEditorOf(OfficeFiles::canonicalPath(path)) : nullptr;
    const auto place = open ? open->placeOf(editor) : std::nullopt;
    if (!editor || !place || !place->tabId) return std::nullopt;
    if (place->owner.kind() == PanelOwner::Kind::session && open->hooks().switchToSession)
      open->hooks().switchToSession(place->owner.id());
    open->bringWindowToFront(editor);
    return SidePanelStore::EditorTab{place->owner, *place->tabId};
  };
  panel.editorShowsTab = [made, &store](const SidePanelTab& tab) {
    OfficeWorkspace* open = made();
    if (!open) return false;
    const SidePanelStore::States& states = store.states();
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
      if (it->tab(tab.id) && open->editorOfTab(it.key(), tab.id)) return true;
    return false;
  };
  panel.closeThroughEditor = [made](const PanelOwner& owner, const QString& tabId,
                                    std::function<void(bool)> done) {
    OfficeWorkspace* open = made();
    if (!open) return done(true);
    open->closeEditor(owner, tabId, std::move(done));
  };

  ShellHooks& shell = services.shellHooks();
  shell.openOfficeDocument = [workspace](const QString& path) {
    workspace()->openFromWindow(nullptr, path, false);
  };
  shell.showOfficeOpenPanel = [workspace] { workspace()->showOpenPanel(false, true); };

  services.state().officeEditors().bind(std::make_shared<StateOfficeEditors>(made));
  services.conversations().officeEditors().bind(
      std::make_shared<SessionEditors>(made, services.settings()));
  WebSocketChatService& engine = services.chatEngine();
  engine.officeDesk().bind(std::make_shared<EngineOfficeDesk>(made));
  QObject::connect(&engine, &WebSocketChatService::filesMayHaveChanged, &engine,
                   [made](const std::optional<QString>& sessionId) {
                     if (OfficeWorkspace* open = made()) open->recheckOpenEditors(sessionId);
                   });
}

QWidget* makeOfficeFilesMenu(AppServices& services, QWidget* parent) {
  return new OfficeFilesMenu(officeWorkspace(services), false, std::nullopt, parent);
}

bool openAttachmentInOfficeEditor(AppServices& services, const QString& path) {
  if (!officeEditorKind(path) || WebProfile::unavailableReason()) return false;
  officeWorkspace(services).openFromWindow(nullptr, path, false);
  return true;
}

}  // namespace Wiring
