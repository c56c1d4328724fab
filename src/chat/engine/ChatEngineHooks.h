#pragma once

#include "chat/engine/ChatTurnPage.h"
#include "chat/engine/LocalSessionBinding.h"
#include "chat/engine/MessageAttachment.h"
#include "chat/engine/ProjectFileChange.h"
#include "chat/engine/ProjectSnapshotHandle.h"
#include "chat/engine/SessionFolderEntry.h"
#include "chat/engine/TaskBoardPush.h"
#include "state/H5PreviewInfo.h"
#include "state/MessageImage.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QUrl;
struct ParamPanelPush;

// What the chat engine asks of areas above it. The app's wiring sets these; an unset hook
// means the neighbour is not there, and the engine goes on without it.
struct ChatEngineHooks {
  // Conversations: reload the session list (after every open of the push connection).
  std::function<void()> loadConversations;

  // Task runner: a scheduled task of the backlog or of a push frame, on the main thread.
  std::function<void(const QJsonObject& task)> runScheduledTask;

  // Whether a user is signed in; push frames that arrive while signed out are dropped.
  std::function<bool()> isSignedIn;

  // Push connection: the register frame's capabilities. Whether the office command-line tool
  // ships with the app (asked once per run; unset: it does not), and the capabilities the skill
  // store adds after the fixed ones (unset: none).
  std::function<bool()> officeToolAvailable;
  std::function<QStringList()> extraClientCapabilities;

  // A warning toast ("warning" bubble for 3 seconds).
  std::function<void(const QString& message)> showWarning;

  // ---- Turns, stop and repairs ----------------------------------------------------------
  // Office workspace: whether an office editor is open (one that was not closed).
  std::function<bool()> hasOpenOfficeEditor;
  // Office workspace: the open documents' context block for a send of `sessionId`, delivered
  // once to `done` on the main thread; `stillWanted` tells whether the send still goes out.
  std::function<void(const QString& sessionId, std::function<bool()> stillWanted,
                     std::function<void(const std::optional<QString>& context)> done)>
      agentContextForSend;
  // Office core: the account scope (tenant code or "local", a line break, union id or "local").
  std::function<QString()> officeAccountScope;
  // App state: keeps an unsent turn in the office draft recovery of (scope, session).
  std::function<void(const QString& scope, const QString& sessionId, const QString& text,
                     const QList<MessageImage>& images)>
      addOfficeDraftRecovery;
  // Send pipeline: sends a turn whose office context is ready, to the local agent or the
  // server agent as it was addressed, marked as prepared.
  std::function<void(const QString& text, const QList<MessageAttachment>& images,
                     bool toLocalAgent)>
      sendPreparedTurn;
  // Conversations: the project container of a session's conversation (none without one).
  std::function<std::optional<QString>(const QString& sessionId)> conversationContainerId;
  // Conversations: the folder and spreadsheet of the session's listed conversation (none: not
  // listed). It decides which turns go to the local agent (unset: none does).
  std::function<std::optional<LocalSessionBinding>(const QString& sessionId)> localSessionBinding;
  // Projects: a snapshot of the folder taken before the agent edits it (none: no folder there).
  // Called on a worker thread.
  std::function<std::optional<ProjectSnapshotHandle>(const QString& folder)> takeProjectSnapshot;
  // Conversations: reloads the first page of the shown session's messages.
  std::function<void()> reloadCurrentMessages;
  // Project snapshots. `projectSnapshotChanges` and `discardProjectSnapshot` are called on a
  // worker thread as well as on the main thread.
  std::function<QList<ProjectFileChange>(const ProjectSnapshotHandle&)> projectSnapshotChanges;
  std::function<void(const ProjectSnapshotHandle&)> discardProjectSnapshot;
  std::function<void(const ProjectSnapshotHandle&)> discardProjectSnapshotInBackground;
  // Stream events: what applying a reply and finishing it ask of the neighbours.
  // The model id a session's replies are credited to (its own choice, else the default).
  std::function<QString(const QString& sessionId)> modelForSession;
  // The session's chosen model is gone on the service; the default applies from now on.
  std::function<void(const QString& sessionId)> clearSessionModel;
  // Lets the session list fetch the title the service gave an untitled session.
  std::function<void(const QString& sessionId, const QString& firstUserText)>
      refreshTitleIfUntitled;
  // Refreshes the day's usage figures.
  std::function<void()> fetchTodayUsage;
  // Hands a skill's parameter panel to the composer of the session.
  std::function<void(const ParamPanelPush& panel, const QString& sessionId)> handleParamPanelPush;
  // Reads a finished reply aloud when voice mode is on.
  std::function<void(const QString& msgId, const QString& text)> readReplyIfVoiceMode;
  // Open office editors look for changes a tool made on disk.
  std::function<void(const std::optional<QString>& sessionId)> recheckOpenEditors;
  // A warning toast shown for the given time.
  std::function<void(const QString& message, std::chrono::milliseconds duration)> showTimedWarning;

  // ---- Push frames, tool calls and confirmation cards -------------------------------------
  // Task runner: a "task" and a "feishu_task" frame as they came (it checks their keys); the
  // scheduled tasks go to `runScheduledTask` above.
  std::function<void(const QJsonObject& frame)> executeReceivedTask;
  std::function<void(const QJsonObject& frame)> executeFeishuTask;
  // Conversations: fetch the newest messages of the session when it is the shown one.
  std::function<void(const QString& sessionId)> refreshSessionTail;
  // H5 panels: whether a page the service pushes may open (unset: only the service's own live
  // report pages may).
  std::function<bool(const QUrl& url)> isTrustedPanelOrigin;
  // Side panel (when its container is on): opening and closing the report tab of a session
  // (none: the shown one).
  std::function<void(const QString& url, const QString& title,
                     const std::optional<QString>& ownerSessionId)>
      openReportTab;
  std::function<void(const std::optional<QString>& ownerSessionId)> closeReportTab;
  // App state: the H5 preview panel (none hides it).
  std::function<void(const std::optional<H5PreviewInfo>& panel)> setH5PreviewPanel;
  // Conversations: keep the session's panel in the current tenant's H5 panel cache and save it.
  std::function<void(const QString& sessionId, const H5PreviewInfo& panel)> rememberH5Panel;
  // Task board, cloud-document inbox and personas: their pushed frames. Projects page: a
  // checked to-do change (the frame without its type).
  std::function<void(const TaskBoardPush& push)> handleTaskBoardPush;
  std::function<void(const QJsonObject& frame)> handleMentionPush;
  std::function<void(const QJsonObject& frame)> handlePersonaPush;
  std::function<void(const QJsonObject& payload)> forwardTodoChanged;
  // Conversations and the session-folder registry, for a tool call's folder: seeds the
  // registry from the session's listed conversation when it is listed, then answers the
  // registry's entry (none: no entry). Projects: the folder of a loaded project (none: none).
  std::function<std::optional<SessionFolderEntry>(const QString& sessionId)> seededSessionFolder;
  std::function<std::optional<QString>(const QString& containerId)> projectFolder;
  // The numbers the log quotes when a session is unknown: registry entries, listed sessions.
  std::function<qsizetype()> sessionFolderEntryCount;
  std::function<qsizetype()> conversationCount;
  // Send pipeline: sends `text` as a new user turn of the shown session (no images, default
  // options) to the local agent or the server agent.
  std::function<void(const QString& text, bool toLocalAgent)> sendUserTurn;

  // ---- Chat turns and the settlement of rounds ------------------------------------------
  // Web host: the page in view whose tools the agent may call (none without one).
  std::function<std::optional<ChatTurnPage>()> currentPageContext;
  // Side panel or web host: whether the session shows a web page the agent can drive.
  std::function<bool(const QString& sessionId)> sessionHasDrivableWebPage;
  // Browser bridge: the browser headers of a chat request of the session, in order.
  std::function<QList<std::pair<QByteArray, QByteArray>>(const std::optional<QString>& sessionId)>
      sessionBrowserHeaders;
  // Side panel: the request's "client_caps" for these names (unset: the names as they are).
  std::function<QJsonArray(const QStringList& names, const QString& sessionId)> capabilityReport;
  // Voice input: whether the composer is in voice mode.
  std::function<bool()> isVoiceMode;
  // Cloud PC: the user's stored consent for the session (none until the user answered).
  std::function<std::optional<bool>(const QString& sessionId)> cloudPCConsent;
  // Conversations and projects: records the session's folder scope and gives the project
  // memory and criteria sections of its folder (none without a folder or sections).
  std::function<std::optional<QString>(const QString& sessionId)> projectStableContext;
  // Conversations: reloads the shown session's first page until the settled round landed.
  std::function<void(const QString& sessionId, int attempt)> reloadCurrentMessagesUntilLanded;
  // App state: an information toast shown for the given time.
  std::function<void(const QString& message, std::chrono::milliseconds duration)> showTimedNotice;
  // App state: whether the session has a composer draft, and storing a text as its draft.
  std::function<bool(const QString& sessionId)> hasChatDraft;
  std::function<void(const QString& sessionId, const QString& text)> saveChatDraft;
};
