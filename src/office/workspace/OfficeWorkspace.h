#pragma once

#include "office/OfficeOutcome.h"
#include "office/editor/OfficeEditor.h"
#include "office/editor/OfficeEditorPages.h"
#include "office/editor/OfficeEditorWorkspace.h"
#include "office/workspace/OfficeFileWorkspaceWindow.h"
#include "office/workspace/OfficeWorkspaceNeighbours.h"
#include "web/host/PanelOwner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ConfigManager;
class EmbeddedWebHost;
class OfficeDocumentChat;
class OfficeFileIO;
class OfficePanels;
class OfficePrivateClipboard;
class QWebEngineProfile;
class QWidget;
class SettingsStore;
class SidePanelStore;
class ThemeManager;
class WebDialogs;

// Where the open office editors live and how files reach them: the one registry of editors,
// opening (reusing the account's editor of the same resolved file), new documents from the
// blank packages, the editors' places (a side-panel tab, the file workspace window, an
// independent window), titles, and closing them all before the account or the app goes.
// Main thread only; every asynchronous step re-checks the account it started under (its owner
// stamp).
class OfficeWorkspace : public QObject, public OfficeEditorWorkspace {
  Q_OBJECT

 public:
  using Done = std::function<void(OfficeOutcome<OfficeDone>)>;

  struct Parts {
    ConfigManager& config;
    SettingsStore& settings;
    OfficeFileIO& io;
    WebDialogs& dialogs;
    OfficePanels& panels;
    SidePanelStore& store;
    ThemeManager& theme;
    // The app's persistent profile, asked for when the first editor is made; none: no web engine.
    std::function<QWebEngineProfile*()> profile;
    std::shared_ptr<OfficePrivateClipboard> clipboard;
    QUrl base;  // empty: the shipped editor page
    // The app's one conversion of .doc and .xls files and the service's common headers for it;
    // none: legacy files fail to open with the conversion's unavailable text.
    OfficeConversion* conversion = nullptr;
    std::function<void(QNetworkRequest&)> applyHeaders;
  };

  // Where an opened file goes: a window of the workspace (`standalone`, into `targetWindow`
  // when given), the side panel of `panelOwner`, else the chat side panel of the file's session.
  struct OpenRequest {
    QString path;
    bool standalone = false;
    QPointer<OfficeFileWorkspaceWindow> targetWindow;
    std::optional<PanelOwner> panelOwner;
    // The path came from a panel or a drop: the user's grant, remembered for the file.
    bool granted = false;
  };

  // What the workspace keeps about one editor besides the editor itself.
  struct Place {
    PanelOwner owner;
    std::optional<QString> tabId;
  };

  explicit OfficeWorkspace(Parts parts, QObject* parent = nullptr);
  ~OfficeWorkspace() override;

  // The app around the workspace; the app binds it.
  OfficeWorkspaceNeighboursPort& neighbours() { return neighbours_; }
  SidePanelStore& store() { return store_; }
  ThemeManager& theme() { return theme_; }
  OfficePanels& panels() { return panels_; }
  ConfigManager& config() { return config_; }
  SettingsStore& settings() { return settings_; }

  // Opening.
  void open(OpenRequest request, Done done);
  // Loads a spare editor page of each kind ahead of the first document (after sign-in); the
  // spares belong to the account signed in now and go when another one is.
  void warmPages(const QStringList& kinds);
  OfficeEditorPages* pages() const { return pages_; }
  // The account's open editor of the resolved path, else a new one placed at the owner's tab.
  OfficeEditor* editorFor(const QString& path, const PanelOwner& owner,
                          const std::optional<QString>& tabId);
  // The open panel; each chosen file opens in turn, a failure shown and the next one opened.
  void showOpenPanel(bool intoWorkspace, bool standalone);
  void openFromWindow(OfficeFileWorkspaceWindow* window, const QString& path, bool requireVisible);
  void openRecentFile(const QString& path, bool intoWorkspace);
  bool isOpening() const { return opening_; }

  // New documents of kind "docx", "xlsx" or "pptx": saved through the panel, then opened.
  void create(const QString& kind, bool workspace, std::optional<PanelOwner> owner, Done done);

  // The registry.
  QList<OfficeEditor*> openEditors() const;
  std::optional<Place> placeOf(const OfficeEditor* editor) const;
  OfficeEditor* editorOfTab(const PanelOwner& owner, const QString& tabId) const;
  OfficeEditor* openEditorOf(const QString& resolvedPath) const;

  // Titles and tabs.
  void scheduleTitleSync(OfficeEditor* editor);
  void syncEditorTitle(OfficeEditor* editor);

  // Windows.
  OfficeFileWorkspaceWindow* windowOf(const OfficeEditor* editor) const;
  OfficeFileWorkspaceWindow* lastWorkspaceWindow() const { return lastWorkspaceWindow_; }
  OfficeFileWorkspaceWindow* makeWindow(bool isFileWorkspace);
  void moveIntoWindow(OfficeEditor* editor, OfficeFileWorkspaceWindow* window);
  void openInIndependentWindow(OfficeEditor* editor);
  // Shows the editor's window (an independent one when it has none) as the front, maximised.
  void zoomEditorWindow(OfficeEditor* editor);
  // Opens `path` in the window that shows `editor`: a file already open there becomes the
  // active tab; one open in another window or a side panel is refused.
  void bringToFront(const QString& path, OfficeEditor* editor, Done done);
  void moveToWorkspace(OfficeEditor* editor);
  void returnToSidePanel(OfficeEditor* editor, Done done);
  void closeInWorkspace(OfficeEditor* editor, std::function<void(bool)> done);
  void windowBecameKey(OfficeFileWorkspaceWindow* window);
  void windowClosed(OfficeFileWorkspaceWindow* window);
  void bringWindowToFront(OfficeEditor* editor);
  // Whether the container of a pane in `window` (none: not in a window) may hold the view now.
  bool shouldMount(const OfficeEditor* editor, const QWidget* window, bool detached) const;

  // Chat tasks of a file: binds the editor to its own session, a new one (titled with the file
  // name) or one of the file's earlier ones, moving its tab there and showing that session.
  void attach(OfficeEditor* editor, bool newTask, const std::optional<QString>& history,
              Done done);
  // After a save under a new name: the file's tasks, document chat, own title and tab follow.
  void bindEditorConversation(OfficeEditor* editor, const QString& oldPath);

  // Document chats.
  OfficeDocumentChat& documentChat(OfficeEditor* editor);
  void setDocumentChatVisible(OfficeEditor* editor, bool toggle);
  bool documentChatVisible(const OfficeEditor* editor) const;

  // The open-editor context of chat turns: header, compact JSON of the buffer as it stands and
  // the agent's guidance, the unavailable text when it could not be read whole, or none when
  // the turn no longer wants it (`stillValid` is asked between the page's answers).
  using ContextDone = std::function<void(const std::optional<QString>& context)>;
  void buildEditorContext(OfficeEditor* editor, const QString& sessionId, bool documentChatMode,
                          std::function<bool()> stillValid, ContextDone done);
  // The editor in the active tab of the session's visible side panel; for a web chat turn and
  // for a send, which also asks `isCurrent` whether its send is still the pending one.
  void agentContextForChat(const QString& sessionId, ContextDone done);
  void agentContextForSend(const QString& sessionId, std::function<bool()> isCurrent,
                           ContextDone done);
  // Whether the session's side panel (current tenant) still has `activeId` active.
  bool panelTabUnchanged(const std::optional<QString>& activeId, const QString& sessionId);
  // Whether the signed-in account's open editor of `path` has a document chat on the session.
  bool fileHasDocumentChat(const QString& sessionId, const QString& path) const;
  // The agent's channel: one read, locate, preview, apply or undo on the signed-in account's
  // open buffer of `path` in the session's side panel or document chat. A payload naming
  // another buffer gets the mismatch answer and reaches no page.
  using AgentReply = std::function<void(OfficeOutcome<QJsonObject>)>;
  void runAgentEditorAction(const QString& path, const QString& command,
                            const QJsonObject& payload, const QString& sessionId,
                            AgentReply done);

  // Closing and rechecking.
  void closeAllEditors(const std::optional<QString>& sessionId, std::function<void(bool)> done);
  // The quit that asks nothing (a termination signal's): every editor closes at once, each
  // keeping its unsaved typing as its draft (OfficeEditor::closeForQuit), its tab going as a
  // closed editor's does, and no spare page loads any more; `done` runs once all have, queued.
  void closeAllForQuit(std::function<void()> done);
  void closeEditor(const PanelOwner& owner, const QString& tabId, std::function<void(bool)> done);
  void recheckOpenEditors(const std::optional<QString>& sessionId, std::function<void()> done = {});

  // OfficeEditorWorkspace: what each editor asks of its surroundings.
  bool isDarkMode() const override;
  bool isOpenInAnotherEditor(const OfficeEditor& editor, const QString& path) const override;
  void recordRecent(const QString& path) override;
  void editorMoved(OfficeEditor& editor, const QString& previousPath) override;
  void forgetEditor(OfficeEditor& editor) override;
  void openFile(const QString& path, Done done) override;
  bool showsInWindow(const OfficeEditor& editor) const override {
    return windowOf(&editor) != nullptr;
  }
  bool documentChatShown(const OfficeEditor& editor) const override {
    return documentChatVisible(&editor);
  }
  void referenceCaptured(OfficeEditor& editor) override;
  void pageAskedZoom(OfficeEditor& editor) override { zoomEditorWindow(&editor); }
  void pageAskedOwnWindow(OfficeEditor& editor) override {
    if (!windowOf(&editor)) openInIndependentWindow(&editor);
  }
  void pageAskedDocumentChat(OfficeEditor& editor) override {
    if (windowOf(&editor)) setDocumentChatVisible(&editor, false);
  }

 Q_SIGNALS:
  // An editor's place changed (it went into or out of a window): panes mount again.
  void placesChanged();

 private:
  struct Entry {
    QPointer<OfficeEditor> editor;
    Place place;
    OfficeDocumentChat* chat = nullptr;
    // The editor's session was made for it: its title follows the file name.
    bool ownsConversationTitle = false;
  };
  struct Opening;
  struct ContextRun;

  Entry* entryOf(const OfficeEditor* editor);
  const Entry* entryOf(const OfficeEditor* editor) const;
  void finishOpen(std::shared_ptr<Opening> opening, OfficeOutcome<OfficeDone> outcome);
  void placeOpened(std::shared_ptr<Opening> opening);
  void placeInSession(std::shared_ptr<Opening> opening, const QString& sessionId);
  void reuse(OfficeEditor* editor, const OpenRequest& request, Done done);
  std::optional<QString> tabIdFor(const PanelOwner& owner, const QString& path);
  void removeTab(const Place& place);
  void dropEditorsOfClosedTabs();
  void leaveWindow(OfficeEditor* editor);
  void announce(OfficeEditor* editor);
  void closeEmptied(OfficeFileWorkspaceWindow* window);
  OfficeFileWorkspaceWindow* keyOrLastWorkspaceWindow() const;
  void closeNext(std::shared_ptr<QList<QPointer<OfficeEditor>>> queue,
                 std::optional<QString> sessionId, OwnerStamp startOwner,
                 std::function<void(bool)> done);
  void createdAt(const QString& target, const OwnerStamp& startOwner,
                 QPointer<OfficeFileWorkspaceWindow> window, bool hadWindow,
                 std::optional<PanelOwner> owner, bool workspace, Done done);
  OfficeEditor* editorInActiveTab(const QString& sessionId, std::optional<QString>& activeId);
  void contextStep(std::shared_ptr<ContextRun> run, int step);
  void endUnavailable(std::shared_ptr<ContextRun> run);
  void attachTo(OfficeEditor* editor, const QString& task, Done done);

  ConfigManager& config_;
  SettingsStore& settings_;
  OfficeFileIO& io_;
  WebDialogs& dialogs_;
  OfficePanels& panels_;
  SidePanelStore& store_;
  QPointer<SidePanelStore> storeAlive_;
  ThemeManager& theme_;
  std::function<QWebEngineProfile*()> profile_;
  std::shared_ptr<OfficePrivateClipboard> clipboard_;
  QUrl base_;
  QPointer<OfficeConversion> conversion_;
  std::function<void(QNetworkRequest&)> applyHeaders_;
  OfficeWorkspaceNeighboursPort neighbours_{"officeWorkspace.neighbours"};
  // Handed to the editors: they never own the workspace, which outlives them.
  QPointer<OfficeEditorPages> pages_;
  OwnerStamp pagesOwner_;
  std::shared_ptr<OfficeEditorWorkspace> self_;

  QList<Entry> entries_;
  QList<QPointer<OfficeFileWorkspaceWindow>> windows_;
  QPointer<OfficeFileWorkspaceWindow> lastWorkspaceWindow_;
  QSet<OfficeEditor*> closingEditors_;
  bool opening_ = false;
  bool closingAll_ = false;
};
