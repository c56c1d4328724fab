#pragma once

#include "chat/sessions/AttachmentDownloader.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationListCache.h"
#include "chat/sessions/HistoryFetch.h"
#include "chat/sessions/MessageFetchMode.h"
#include "chat/sessions/MessageRating.h"
#include "chat/sessions/ModelVendorGroup.h"
#include "chat/sessions/SelectableModel.h"
#include "chat/sessions/SessionNeighbours.h"
#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/Port.h"
#include "state/TenantResettable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;
class SessionFolderRegistry;
class SettingsStore;
class WebSocketChatService;
struct ServiceResponse;

// The user's session list (cache first, then the service, page by page), the operations on
// one session (create, switch, rename, move, delete, model and deep thinking), the models on
// offer, and the shown session's history: its pages merged into the chat engine's messages,
// their stored attachments and the marks on its answers. One per process, on the main thread;
// the sidebar and the chat views observe its properties.
//
// Its work is split by concern: this file and ConversationService.cpp hold the state, the
// record decoding, the list cache, the tenant switch and the sign-out; the other groups live
// in their own files of this type (ConversationService<Group>.cpp).
class ConversationService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using SelectableModels = QList<SelectableModel>;
  using ModelVendorGroups = QList<ModelVendorGroup>;
  using CreateCompletion = std::function<void(const std::optional<Conversation>&)>;
  // Told why a page of history could not be fetched.
  using FetchFailure = std::function<void(const QString& reason)>;

  // Requests go to `endpoint` with its common headers through the shared HTTP session;
  // `schedule` runs delayed steps on the main thread (empty: the main thread's timers); the
  // list cache lives in `supportFolder`.
  ConversationService(ConfigManager& config, ServiceEndpoint& endpoint, SettingsStore& settings,
                      WebSocketChatService& engine, SessionFolderRegistry& folders,
                      const Clock& clock, DelayScheduler schedule, QString supportFolder,
                      QObject* parent = nullptr);
  ~ConversationService() override;

  // The app's service; fails loudly before the app made it.
  static ConversationService& shared();

  // ---- Neighbours ------------------------------------------------------------------------
  // The areas above the service that it asks; the app binds each at start-up.
  using AppStatePort = Port<SessionAppState, NullSessionAppState>;
  using SidePanelPort = Port<SessionSidePanel, NullSessionSidePanel>;
  using H5PanelsPort = Port<H5PanelCache, NullH5PanelCache>;
  using ProjectsPort = Port<SessionProjects, NullSessionProjects>;
  using OfficeEditorsPort = Port<SessionOfficeEditors, NullSessionOfficeEditors>;
  using FolderConsentPort = Port<SessionFolderConsent, NullSessionFolderConsent>;
  AppStatePort& appState() { return appState_; }
  SidePanelPort& sidePanel() { return sidePanel_; }
  H5PanelsPort& h5Panels() { return h5Panels_; }
  ProjectsPort& projects() { return projects_; }
  OfficeEditorsPort& officeEditors() { return officeEditors_; }
  FolderConsentPort& folderConsent() { return folderConsent_; }
  QList<PortState> ports() const;
  // A conversation's folder: its own, else its loaded project's (none: none), and only when
  // the user bound or allowed it on this computer; a folder the service named alone is none.
  std::optional<QString> folderOf(const Conversation& conversation) const;
  // A loaded project's folder, under the same rule (none: none).
  std::optional<QString> projectFolderOf(const QString& containerId) const;
  // A spreadsheet session's workbook, when it lies in a folder bound or allowed here (none:
  // none).
  std::optional<QString> workbookOf(const Conversation& conversation) const;
  // Whether a folder the service named may be used here: bound or allowed before, else asked
  // (one question per folder at a time), a yes recorded; never for a refused folder. `done`
  // hears the answer on the main thread, unless the service is gone.
  void confirmFolder(const QString& folder, std::function<void(bool usable)> done);
  const ConversationListCache& listCache() const { return listCache_; }

  // ---- Published state -------------------------------------------------------------------
  // Records compare by id alone, so every set of the list notifies.
  Q_PROPERTY(Conversations conversations READ conversations NOTIFY conversationsChanged)
 public:
  const Conversations& conversations() const { return conversations_; }
  void setConversations(const Conversations& list);
  Q_SIGNAL void conversationsChanged();
  // A session the service has just created, told before the chat switches to it.
  Q_SIGNAL void conversationCreated(const QString& sessionId);
  // The shown session's folder, the only one the agent's local actions may touch (none: none).
  Q_SIGNAL void authorizedFolderChanged(const std::optional<QString>& folder);
  // A file was copied into a session's folder: its project criteria may need a new look.
  Q_SIGNAL void fileCopiedIntoFolder(const QString& folder);

  VELTO_OBSERVABLE(int, tenantGeneration, setTenantGeneration, 0)
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  VELTO_OBSERVABLE(bool, loadFailed, setLoadFailed, false)
  VELTO_OBSERVABLE(SelectableModels, selectableModels, setSelectableModels, {})
  VELTO_OBSERVABLE(ModelVendorGroups, modelVendors, setModelVendors, {})
  VELTO_OBSERVABLE(QString, defaultModelId, setDefaultModelId, {})
  VELTO_OBSERVABLE(bool, isLoadingMoreConversations, setIsLoadingMoreConversations, false)
  VELTO_OBSERVABLE(bool, hasMoreConversations, setHasMoreConversations, true)

 public:
  // ---- Records, cache and resets (ConversationService.cpp) --------------------------------
  // A row of the sessions API, seeding the folder registry with its container and folder.
  std::optional<Conversation> decodeConversation(const QJsonObject& row);
  // The list cache file of the signed-in user; none without a union id.
  std::optional<QString> indexFileURL() const;
  void saveCachedConversations(const Conversations& list);
  // A readable, non-empty cache replaces the list, newest first.
  void loadCachedConversations();
  // The tenant code when set and not empty, else "_default": the name of a tenant's caches.
  QString tenantBucket() const;
  // Removes every entry with the record's id and puts the record at the top.
  void upsertAtTop(const Conversation& record);
  void syncSessionFolders(const Conversations& list);
  // Tenant switch, after the new tenant code is stored: cancels the list requests, resets the
  // list (the published fields on the next main-thread turn) and the tenant's caches, reloads.
  void handleTenantChanged();
  void resetForTenantChange() override { handleTenantChanged(); }
  // Sign-out, before the identity is deleted: forgets the list, its caches and the seeds.
  void handleAuthRevoked();

  // ---- List loading (ConversationServiceList.cpp) -----------------------------------------
  // The cached list at once, then the first page of the service's list.
  void loadConversations();
  // The first page, at most once per throttle window and not during a back-off.
  void fetchConversationsFromCloud();
  void loadMoreConversations();
  // The seconds to wait that a 429 reply names under "detail" (3 to 60), or none.
  static std::optional<int> parseRetryAfter(const QByteArray& body);

  // ---- Switching (ConversationServiceSwitch.cpp) -------------------------------------------
  // Takes its own copy: callers pass rows of the list, which the switch itself may replace.
  void switchConversation(Conversation conversation);
  void reloadCurrentMessages();
  // Page 1 of the shown session again after a round landed on the service without a live
  // stream; a failed reload is tried again a few times while the session stays shown.
  void reloadLandedRound(const QString& sessionId, int attempt);

  // ---- History of the shown session (ConversationServiceHistory.cpp) ---------------------
  // Asks for one page of a session's history and merges it into the engine's shown messages
  // when it lands; `onFailure` hears why a page could not be had. The callers raise the
  // loading flag; when no request can be formed, the flag of the mode is lowered here.
  void fetchMessages(const QString& sessionId, int page, MessageFetchMode mode,
                     FetchFailure onFailure = {});
  // The next older page, unless one is loading or the oldest is shown.
  void loadMoreMessages();
  // The newest page of the shown session again, appending what is new (a push said that its
  // messages changed); throttled per session.
  void refreshTail(const QString& sessionId);
  // The user's good (1) or bad (-1) mark on a shown answer of `sessionId`; the same mark
  // again clears it.
  void rateMessage(const QString& messageId, const QString& sessionId, int chosen);
  // Where a fetched page meets the shown messages: the merge's writes, in their order, then
  // the page's attachment downloads.
  void loadCloud(const HistoryFetchRequest& request, const HistoryPage& page);
  // A page could not be had: the flags are lowered and an empty chat whose first page failed
  // shows the session's message file; then `onFailure` hears the reason.
  void loadFromDiskFallback(const HistoryFetchRequest& request, const QString& reason,
                            const FetchFailure& onFailure);

  // ---- Session operations (ConversationServiceOperations.cpp) -----------------------------
  // Completes once, on the main thread: with none at once when nothing can be sent.
  void createConversation(const std::optional<QString>& containerId,
                          const std::optional<QString>& expertId, CreateCompletion completion);
  void renameConversation(const QString& sessionId, const QString& title);
  void moveConversationToProject(const QString& sessionId,
                                 const std::optional<QString>& containerId);
  void deleteConversation(const QString& sessionId);
  void refreshTitleIfPlaceholder(const QString& sessionId, const QString& text);
  // The shown session's first turn went out: its listed record, which had nothing to show yet,
  // takes the turn's text as its last message and, in place of the placeholder title, the
  // text's first line until the service's title comes.
  void noteFirstTurn();
  // A turn is under way in the shown session: its listed record takes the turn's time when
  // that is newer, and the list is sorted again, so the row reads the turn at once.
  void noteTurnTime();
  // Copies a file the user adds to a session into the session's folder, under a free name,
  // unless it lies directly in that folder; the path of the copy, or `filePath` when there is
  // no folder or the copy failed.
  QString copyIntoSessionFolder(const QString& filePath, const std::optional<QString>& folder);

  // ---- Models (ConversationServiceModels.cpp) ---------------------------------------------
  void loadModels();
  QString modelForSession(const std::optional<QString>& sessionId) const;
  // `done`, when given, runs once the service answered: true when it took the model.
  void setConversationModel(const QString& sessionId, const QString& model,
                            std::function<void(bool accepted)> done = {});
  void setConversationThinking(const QString& sessionId, std::optional<bool> thinking);
  void clearSessionModel(const QString& sessionId);

  // ---- Bookkeeping (read and changed by the groups of this type) --------------------------
  // Sessions created here that no first page has listed yet.
  QSet<QString> pendingLocalSessionIds;
  // Sessions titled by their first line here, until a list page brings the service's title;
  // the list cache marks them (`Conversation::titledHere`), so a relaunch keeps them too.
  QSet<QString> provisionalTitleIds;
  // History paging of the shown session: the oldest loaded page.
  int currentMessagePage = 1;

 protected:
  // How a request ended: the response, and Qt's error code for telling apart a request that
  // never reached the service.
  using ReplyHandler =
      std::function<void(const ServiceResponse& response, QNetworkReply::NetworkError error)>;

  // Runs `step` on the main thread after `delay`, unless the service is gone by then.
  void after(std::chrono::milliseconds delay, std::function<void()> step);
  qint64 nowMSecs() const;
  // Sends `verb` to `url` with the common headers, the JSON `body` when given, `headers` on
  // top, and the conversation endpoints' time-out; `handler` runs on the main thread unless the
  // service is gone, or the identity changed (a tenant switch or a sign-out) since: then
  // `dropped` runs instead.
  QNetworkReply* send(const QByteArray& verb, const QUrl& url,
                      const std::optional<QJsonObject>& body, ReplyHandler handler,
                      const QList<std::pair<QByteArray, QByteArray>>& headers = {},
                      std::function<void()> dropped = {});
  // "/api/native/sessions/<id><suffix>" with the id as one percent-encoded path segment.
  std::optional<QUrl> sessionURL(const QString& sessionId, const QString& suffix = {}) const;
  // PATCHes the session with `body`; `onFailure` runs after a transport failure, a status of
  // 400 or more, or when no address can be formed.
  void patchSession(const QString& sessionId, const QJsonObject& body,
                    std::function<void(const ServiceResponse&)> onFailure,
                    std::function<void()> onSuccess = {});
  // Applies `change` to the listed session and notifies; false when it is not listed.
  bool changeListed(const QString& sessionId, const std::function<void(Conversation&)>& change);
  const Conversation* listed(const QString& sessionId) const;
  // A fetched record of a session titled here keeps that title (and its last message) while
  // the service still has the placeholder.
  void keepProvisionalTitle(Conversation& fetched);
  // An error toast of a refused session change.
  void showFailureToast(const QString& message);
  // Asks about the folder the service named for the shown `conversation` (its own, its
  // project's, else its workbook's) when this computer never bound it; a yes shows the
  // conversation again with it while it is still shown.
  void askAboutNamedFolder(const Conversation& conversation);
  // Sorts the list by `updatedAt`, newest first, keeping the order of equal times.
  static void sortNewestFirst(Conversations& list);

  ConfigManager& config_;
  ServiceEndpoint& endpoint_;
  SettingsStore& settings_;
  WebSocketChatService& engine_;
  SessionFolderRegistry& folders_;
  const Clock& clock_;
  DelayScheduler schedule_;
  QNetworkAccessManager& session_;
  ConversationListCache listCache_;
  AppStatePort appState_{"conversations.appState"};
  SidePanelPort sidePanel_{"conversations.sidePanel"};
  H5PanelsPort h5Panels_{"conversations.h5Panels"};
  ProjectsPort projects_{"conversations.projects"};
  OfficeEditorsPort officeEditors_{"conversations.officeEditors"};
  FolderConsentPort folderConsent_{"conversations.folderConsent"};
  // The folders asked about now, with whoever waits for each answer.
  QHash<QString, QList<std::function<void(bool)>>> folderQuestions_;
  // The signals above that other areas hear, each reported while nothing listens to it.
  Notices notices_{this, "conversations", &ConversationService::authorizedFolderChanged,
                   &ConversationService::fileCopiedIntoFolder};
  // The shown session's history, its stored attachments and the marks on its answers.
  HistoryFetch history_;
  AttachmentDownloader attachments_;
  MessageRating ratings_;

  // List loading: the running requests and their generations (a reply of an older generation
  // was cancelled or superseded, and is dropped whole).
  QPointer<QNetworkReply> cloudLoadTask_;
  quint64 cloudLoadGeneration_ = 0;
  QPointer<QNetworkReply> loadMoreTask_;
  quint64 loadMoreGeneration_ = 0;
  qint64 lastCloudLoadTime_;  // ms since the epoch; starts in the distant past
  qint64 cloudBackoffUntil_;  // ms since the epoch; starts in the distant past
  bool cloudLoadTrailingScheduled_ = false;
  int conversationPage_ = 1;
  // Raised at every tenant switch and sign-out: replies of the identity before are dropped.
  quint64 identityGeneration_ = 0;

 private:
  void cancelListRequests(bool alsoMore);
  void scheduleTrailingCloudLoad(qint64 msecsLeft);
  void applyFirstListPage(const ServiceResponse& response);
  void applyMoreListPage(const ServiceResponse& response, int page);
  void sendCreate(const std::optional<QString>& containerId, const std::optional<QString>& expertId,
                  const CreateCompletion& completion, const QString& idempotencyKey,
                  quint64 identity, bool isRetry);
  void adoptCreatedSession(const Conversation& created, const std::optional<QString>& expertId);
  void restartHistory(const QString& sessionId, FetchFailure onFailure);
  HistoryFetchDelivery historyDelivery(FetchFailure onFailure);
  // The loading flag that a request of `mode` raised (the tail refresh raises none).
  void lowerLoadingFlag(MessageFetchMode mode);
  ShownMessages shownMessages();

  Conversations conversations_;
};
