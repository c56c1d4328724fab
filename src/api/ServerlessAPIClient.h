#pragma once

#include "api/HandoffResult.h"
#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "api/ServiceResponse.h"
#include "core/OwnerStamp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class Clock;
class ConfigManager;
class DiagnosticContextService;
class KeychainManager;
class QNetworkAccessManager;
class QNetworkRequest;
class SceneHallStores;
class SettingsStore;
class VipPackageFetchOutcome;
struct APIError;
struct CompressedScreenshot;
struct DesignCapabilityList;
struct DiagnosticUploadToken;
struct DomainError;
struct FeishuAuthStatus;
struct FeishuDocResult;
struct GeneratedImageResult;
struct InputAssistError;
struct InputAssistField;
struct InputAssistMissingField;
struct InputAssistResult;
struct LarkQRPollResponse;
struct LarkQRStartResponse;
struct OAuthData;
struct ParamPanelPush;
struct QRStartResponse;
struct SceneHallCatalog;
struct SceneHallItem;
struct ScheduleItem;
struct Tenant;
struct UserProfile;
struct WebDocResult;
struct WorkflowPanelOptions;

// The app's one client of the service's HTTP API: the app's ServiceEndpoint (the common
// header set and the addresses), the queue of requests that met HTTP 401 and their replay
// after the next sign-in, and retries with back-off. Typed operations build on these and on
// ServiceRequest.
//
// Lives on the main thread, and so do its two HTTP sessions: replies, completions and replays
// all run there. The endpoint functions and commonHeaders() may be called from any thread.
class ServerlessAPIClient : public QObject, public ServiceEndpoint {
  Q_OBJECT

 public:
  using Headers = QMap<QByteArray, QByteArray>;
  // A uniformly random number in [0, 1).
  using RandomSource = std::function<double()>;
  // Runs the step once the delay has passed, on the main thread.
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  using Response = ::ServiceResponse;
  using ResponseCompletion = ServiceRequest::Completion;
  // The reply's "data" object, or none when the post failed.
  using DataCompletion = std::function<void(const std::optional<QJsonObject>&)>;
  // One try of a retried operation; it reports its outcome through the callback.
  using RetryOperation = std::function<void(std::function<void(bool)>)>;

  // Without `random` and `scheduler` the jitter comes from the system's generator and the
  // delays run on timers of the main thread. `settings` keeps the stand-in hardware
  // fingerprint; `diagnostics` describes the installation in the diagnostic upload.
  ServerlessAPIClient(ConfigManager& config, KeychainManager& keychain, SettingsStore& settings,
                      DiagnosticContextService& diagnostics, const Clock& clock,
                      RandomSource random = {}, DelayScheduler scheduler = {},
                      QObject* parent = nullptr);
  ~ServerlessAPIClient() override;

  // The app's client, made by the app at start-up on the main thread; fails loudly where the
  // app made none.
  static ServerlessAPIClient& shared();

  // Called on the client's thread when the first queued request of a wait meets HTTP 401, at
  // most once per reauthInterval; the app wires it to the app state's Feishu authorisation.
  std::function<void()> reauthHandler;
  // Called on the client's thread when a request meets 401 again after maxReauthRounds
  // authorisations replayed it, or when the authorisation was opened that often without any
  // request being answered: those requests have failed, and the user is told; the app wires it
  // to a bubble.
  std::function<void()> reauthGaveUp;

  // The skill-parameter controls this client can show, in the order the service expects.
  static inline const QStringList supportedParamControls = {
      QStringLiteral("enum"),         QStringLiteral("text"),     QStringLiteral("multi"),
      QStringLiteral("number"),       QStringLiteral("datetime"), QStringLiteral("time"),
      QStringLiteral("enum_dynamic"), QStringLiteral("file")};

  // While the service keeps answering 401, a new authorisation starts at most this often.
  static constexpr std::chrono::minutes reauthInterval{3};
  // How many authorisations a request that keeps meeting 401 is replayed through before it
  // fails, whatever other requests are answered meanwhile; as many open at most while no
  // request is answered. The wait before each one after the first doubles (reauthInterval,
  // twice that, ...).
  static constexpr int maxReauthRounds = 2;

  // Direct to the host, ignoring the system's proxy. Qt has no "wait for connectivity" mode,
  // so an offline request fails at once here as on postSession().
  QNetworkAccessManager& session() const { return *session_; }
  // Through the system's proxy settings.
  QNetworkAccessManager& postSession() const { return *postSession_; }

  // The device token as last read from the credential store; the source of the token headers.
  std::optional<QString> cachedToken() const;
  void setCachedToken(const std::optional<QString>& token);

  // Built anew at each call, with a fresh X-Request-Id.
  Headers commonHeaders() const;
  // ServiceEndpoint: the configured API base URL and the common headers.
  QString apiBaseURL() const override;
  void applyCommonHeaders(QNetworkRequest& request) const override;

  // "<base>/?action=native_service".
  std::optional<QUrl> nativeServiceURL() const;

  // POSTs `body` to "?action=<name>" on postSession() with a 20-second timeout. Completes with
  // "data" (an empty object when it is missing or not an object) on a successful envelope and
  // with none on any other outcome. A 401 is queued and the post runs again after the next
  // sign-in of the same identity; its completion is called only then.
  void postAction(const QString& name, const QJsonObject& body, DataCompletion completion);

  // The owner of a request built now: the user and the tenant, not the token, which the
  // re-authorisation replaces. A request captures it when it is sent. Callable from any thread.
  OwnerStamp currentIdentity() const;

  // Queues a request of `sender` that met HTTP 401: `retry` sends it again, `fail` completes it
  // with its failure value. A request whose sender is no longer signed in fails instead. Starts
  // the re-authorisation for the first request of a wait; less than reauthInterval after the
  // last start, schedules it for the end of that interval. Callable from any thread.
  // `rounds` is how many authorisations already replayed the request: the value of
  // reauthRoundsOfSend() when it was sent. `route` names what it asked for (an action, a
  // path): once a request of a route failed after its rounds, the route's next 401s of the same
  // identity fail at once, opening nothing, until the route is answered again.
  void enqueueForReauth(const OwnerStamp& sender, std::function<void()> retry,
                        std::function<void()> fail, int rounds = 0, const QString& route = {});
  // While a replay sends its request again: how many authorisations replayed it so far; 0 for
  // a first send. A request captures it when it is sent, as it captures its identity.
  static int reauthRoundsOfSend();
  // Re-reads the device token, then replays the queued requests of the current identity in
  // queue order and fails those queued by another identity. Main thread.
  void reloadTokenAndReplay();
  // Requests waiting for the next sign-in.
  qsizetype pendingRequestCount() const { return pendingRetryBlocks_.size(); }
  // A request was answered without 401: the token works, the next 401 starts from the first
  // round again; a request of `route`, which is no longer refused.
  void noteAuthorisedReply(const QString& route = {});
  // Fails every queued request and lifts the re-authorisation interval; sign-out and tenant
  // change call it so that no request runs again under the next user's token and the next
  // user's first 401 opens an authorisation at once. Main thread.
  void failPendingForIdentityChange();

  // The caller made try `attempt` (counted from 0) and reports `outcome`. Unless it succeeded
  // or `maxRetries` are used up, waits min(30 s, base × 2^attempt) plus a jitter of up to 30 %
  // and runs `operation` again; `completion`, when there is one, gets the last outcome.
  void retryWithBackoff(bool outcome, int attempt, int maxRetries, double baseDelaySeconds,
                        RetryOperation operation, std::function<void(bool)> completion);

  // Sign-in, tenants and profile
  using LarkQRStartResponse = ::LarkQRStartResponse;
  using LarkQRPollResponse = ::LarkQRPollResponse;
  // The value, or the client's own error, or the HTTP client's failure passed on with its
  // reason (a DomainError of the transport domain).
  template <typename T>
  using APIResult = std::variant<T, APIError, DomainError>;
  using SendCodeCompletion = std::function<void(const APIResult<std::monostate>&)>;
  using LoginCompletion = std::function<void(const APIResult<OAuthData>&)>;
  using LarkQRPollCompletion = std::function<void(const APIResult<LarkQRPollResponse>&)>;
  using FeishuAppConfigCompletion = std::function<void(const APIResult<QRStartResponse>&)>;
  using TenantListCompletion = std::function<void(const QList<Tenant>&)>;
  using OptionalTextCompletion = std::function<void(const std::optional<QString>&)>;
  using FeishuAuthStatusCompletion = std::function<void(const FeishuAuthStatus&)>;
  using UserProfileCompletion = std::function<void(const UserProfile&)>;

  // These requests carry only their own headers (the sign-in ones run before anyone is signed
  // in or name the tenant themselves) unless said otherwise; none is queued on 401 or retried.
  // Main thread; completions run there.
  void sendPhoneCode(const QString& phone, SendCodeCompletion completion);
  // Sends the hardware fingerprint and the device description with the phone and the code;
  // a tenant code blank after trimming blanks and tabs is left out.
  void phoneVerifyLogin(const QString& phone, const QString& code,
                        const std::optional<QString>& tenantCode, LoginCompletion completion);
  void pollLarkQRLogin(const QString& sessionId, LarkQRPollCompletion completion);
  void fetchFeishuAppConfig(const QString& tenantCode, FeishuAppConfigCompletion completion);
  // With the bearer token when one is held; the empty list on every failure.
  void fetchTenantList(TenantListCompletion completion);
  // The tenant's name; none on every failure and, without a request, for an empty code.
  void fetchTenantInfo(const QString& tenantCode, OptionalTextCompletion completion);
  // With the common headers, for the configured tenant.
  void fetchFeishuAuthStatus(FeishuAuthStatusCompletion completion);
  // With the common headers. Completes later on the main thread even when nothing is sent.
  void fetchUserProfile(const QString& tenantCode, bool forceRefresh,
                        UserProfileCompletion completion);
  // The business platform's token; with the common headers alone.
  void fetchKZQToken(OptionalTextCompletion completion);

  // The reply steps; only the body counts, not the HTTP status.
  static APIResult<std::monostate> decodeSendCodeReply(const Response& response);
  static APIResult<OAuthData> decodeDeviceLogin(const Response& response);
  // For the QR login, which sends its start request itself.
  static APIResult<LarkQRStartResponse> decodeLarkQRStart(const Response& response);
  static APIResult<LarkQRPollResponse> decodeLarkQRPoll(const Response& response);
  static APIResult<QRStartResponse> decodeFeishuAppConfig(const Response& response);
  static QList<Tenant> decodeTenantList(const Response& response);
  // "data".`key` when it is a non-empty string.
  static std::optional<QString> decodeDataString(const Response& response, const QString& key);
  static FeishuAuthStatus decodeFeishuAuthStatus(const Response& response);
  static UserProfile decodeUserProfile(const Response& response);
  // The top-level "kzq_token" (not under "data"), the empty string included.
  static std::optional<QString> decodeKZQToken(const Response& response);

  // Feishu messages, task results and screenshot upload
  using BoolCompletion = std::function<void(bool)>;
  using FeishuCardCompletion = std::function<void(bool, const std::optional<QString>& messageId)>;
  using UploadCompletion = std::function<void(const APIResult<QString>& imageKey)>;

  // Feishu messages go through the service's proxy and name the user by union id. Nothing
  // here is queued on 401; only postTaskResultWithRetry retries. Main thread; completions
  // run there, exactly once.
  // True when the reply's "code" is 0. The completion of these two may be empty.
  void postTaskResult(const QString& taskId, const QJsonObject& result, BoolCompletion completion);
  // Up to two retries after 0.5 s and 1 s (plus jitter); true once one try succeeds.
  void postTaskResultWithRetry(const QString& taskId, const QJsonObject& result,
                               BoolCompletion completion);
  // Re-encodes the image as JPEG (quality 70) under the same stem with ".jpg"; the bytes and
  // name as given, typed "image/png", when that fails.
  static CompressedScreenshot compressScreenshot(const QByteArray& imageData,
                                                 const QString& fileName);
  // The multipart form of the upload: one part "file" holding the screenshot.
  static QByteArray screenshotUploadBody(const QString& boundary,
                                         const CompressedScreenshot& screenshot);
  // Compresses and uploads a screenshot (90 s); completes with the service's image key.
  // Fails with notConfigured without sending when no device token is held.
  void uploadScreenshot(const QByteArray& imageData, const QString& fileName,
                        UploadCompletion completion);
  void sendFeishuText(const QString& userId, const QString& content, BoolCompletion completion);
  void sendFeishuImage(const QString& userId, const QString& imageKey, BoolCompletion completion);
  // A card message; the id of the new message is reported even when "code" is not 0.
  void sendFeishuCard(const QString& userId, const QString& content,
                      FeishuCardCompletion completion);
  void updateFeishuMessage(const QString& messageId, const QString& content,
                           BoolCompletion completion);
  // Puts the final text into the placeholder the service made for a Feishu task; the reply
  // is not read.
  void postFeishuTaskResult(const QString& loadingMessageId, const QString& text);
  // For worker threads that must block on the outcome: run the operation on the client's
  // thread and wait at most `timeout` (false, no id, when it passes). On the client's own
  // thread, whose event loop delivers the reply, they give that at once without sending.
  std::pair<bool, std::optional<QString>> sendFeishuCardWaiting(const QString& userId,
                                                                const QString& content,
                                                                std::chrono::milliseconds timeout);
  bool updateFeishuMessageWaiting(const QString& messageId, const QString& content,
                                  std::chrono::milliseconds timeout);

  // Skill cards and parameter panels
  using SceneHallCatalog = ::SceneHallCatalog;
  using ParamPanelPush = ::ParamPanelPush;

  // Content, generation and hand-off services
  using FeishuDocResult = ::FeishuDocResult;
  using WebDocResult = ::WebDocResult;
  using GeneratedImageResult = ::GeneratedImageResult;
  using InputAssistField = ::InputAssistField;
  using InputAssistMissingField = ::InputAssistMissingField;
  using InputAssistResult = ::InputAssistResult;
  using InputAssistError = ::InputAssistError;
  using HandoffResult = ::HandoffResult;
  using NativeServiceCompletion = std::function<void(const std::variant<Response, DomainError>&)>;
  using FeishuDocCompletion =
      std::function<void(const std::variant<FeishuDocResult, DomainError>&)>;
  using WebDocCompletion = std::function<void(const std::variant<WebDocResult, DomainError>&)>;
  using GeneratedImageCompletion =
      std::function<void(const std::variant<GeneratedImageResult, DomainError>&)>;
  // A transport failure arrives as a DomainError of the transport domain.
  using InputAssistCompletion =
      std::function<void(const std::variant<InputAssistResult, InputAssistError, DomainError>&)>;
  using OutlineCompletion = std::function<void(const std::optional<QString>&)>;
  using HandoffCompletion = std::function<void(const HandoffResult&)>;
  using UserMemoryCompletion = std::function<void(const std::optional<QJsonObject>&)>;

  // An image task may take this long from the reply that named it; its status is asked for
  // again this long after each reply that is not final.
  static constexpr std::chrono::seconds imageGenerationTimeLimit{300};
  static constexpr std::chrono::seconds imagePollInterval{2};

  // POSTs {bodyKey: target} to the native service (30 s). Completes with the reply, or at once
  // with the domain error 0 "服务地址未配置" when no URL forms.
  void callNativeService(const QString& bodyKey, const QString& target,
                         NativeServiceCompletion completion);
  // A Feishu document or a web page as text with a title, read by the service.
  void readFeishuDoc(const QString& docURL, FeishuDocCompletion completion);
  void readWebPage(const QString& pageURL, WebDocCompletion completion);
  // Submits the prompt (180 s) and follows the task the service names until it succeeds,
  // fails or imageGenerationTimeLimit passes. A 401 waits for the next sign-in and replays.
  void generateImage(const QString& unionId, const QString& prompt,
                     GeneratedImageCompletion completion);
  // One status request of an image task, then one every imagePollInterval until the task ends
  // or the clock reaches `deadlineMSecs` (checked before each request).
  void pollImageGeneration(const QString& taskId, qint64 deadlineMSecs,
                           GeneratedImageCompletion completion);
  // The service completes or polishes the user's text and matches a skill with its values.
  void inputAssist(const QString& text, const std::optional<QString>& sessionId,
                   InputAssistCompletion completion);
  // The outline text of a presentation named by an app link; none on any failure.
  void fetchPPTOutline(const QString& outlineId, OutlineCompletion completion);
  // Has the service open a new session that continues `sourceSessionId`.
  void handoffSession(const QString& sourceSessionId, const QStringList& reportIds,
                      HandoffCompletion completion);
  // The user's memory facts; none on any failure.
  void fetchUserMemory(UserMemoryCompletion completion);
  // For a worker thread that must block until the facts are there: runs fetchUserMemory on
  // the client's thread and waits at most `timeout`. Gives none at once on the client's own
  // thread, whose event loop delivers the reply and must not be blocked.
  std::optional<QJsonObject> fetchUserMemoryWaiting(std::chrono::milliseconds timeout);

  // Reminders, pending tasks and plan
  using RemindersCompletion = std::function<void(const std::optional<QList<ScheduleItem>>&)>;
  using CountCompletion = std::function<void(const std::optional<qint64>&)>;
  using VipPackageCompletion = std::function<void(const VipPackageFetchOutcome&)>;

  // With the common headers; none is queued on 401 or retried. Main thread; completions run
  // there, exactly once.
  // The user's scheduled jobs; none on any failure.
  void fetchReminders(RemindersCompletion completion);
  // How many tasks wait for this device; none without a device id and union id, or on failure.
  void fetchPendingTaskCount(CountCompletion completion);
  // The active plan package; every failure is a failed outcome with its text.
  void fetchVipPackage(VipPackageCompletion completion);

  static std::optional<QList<ScheduleItem>> decodeReminderList(const Response& response);
  // The length of the body's list of objects, on HTTP 200 only.
  static std::optional<qint64> decodePendingTaskCount(const Response& response);
  static VipPackageFetchOutcome decodeVipPackage(const Response& response);

  // Diagnostic upload
  using DiagnosticUploadTokenCompletion =
      std::function<void(const std::optional<DiagnosticUploadToken>&)>;

  // Both describe the installation with the shared diagnostic context; every failure is none.
  // Main thread; completions run there, exactly once.
  // Announces a bundle and gets where to store it.
  void requestDiagnosticUploadToken(const QString& fileName, qint64 fileSize,
                                    DiagnosticUploadTokenCompletion completion);
  // Tells the service the bundle is stored; completes with its log id.
  void reportDiagnosticUpload(const QString& objectKey, qint64 fileSize,
                              OptionalTextCompletion completion);

  static std::optional<DiagnosticUploadToken> decodeDiagnosticUploadToken(const Response& response);
  static std::optional<QString> decodeDiagnosticReport(const Response& response);

  // Scene-hall requests and stores
  using CatalogCompletion = std::function<void(const std::optional<SceneHallCatalog>&)>;
  using SceneHallItemsCompletion = std::function<void(const QList<SceneHallItem>&)>;
  using SkillDetailCompletion = std::function<void(const std::optional<SceneHallItem>&)>;
  using SkillCardCompletion = std::function<void(const SceneHallItem&)>;
  using WorkflowPanelOptionsCompletion = std::function<void(const WorkflowPanelOptions&)>;
  // The capabilities the app knows, or the reason why there are none.
  using DesignCapabilitiesCompletion =
      std::function<void(const std::variant<DesignCapabilityList, QString>&)>;

  // A whole-catalogue paging asks for pages of this size and stops after the page with this
  // index (21 pages).
  static constexpr qint64 sceneHallPageLimit = 200;
  static constexpr int sceneHallLastPageIndex = 20;

  // One catalogue page of the current tenant. No category or "all" means every category;
  // `limit` is held to 1...200; `reload` skips locally cached data. None on any failure.
  void fetchSceneHallCatalog(const std::optional<QString>& category, qint64 cursor, qint64 limit,
                             const std::optional<QString>& query, bool lite, bool reload,
                             CatalogCompletion completion);
  // Every light card of the catalogue, from the store when it is recent; a paging that fails
  // midway delivers what it has and stores nothing.
  void fetchAllSceneHallItems(bool forceRefresh, SceneHallItemsCompletion completion);
  // One card as the service sends it; none on any failure, with a log line saying why.
  void fetchSkillDetail(const QString& skillId, SkillDetailCompletion completion);
  // The full card of `card`: the card itself when full, else from the store or the service;
  // the given card when no full card can be had, so the skill binds without its panel.
  void fetchSkillDetailCached(const SceneHallItem& card, SkillCardCompletion completion);
  // The light cards of an expert of the current tenant; empty on any failure.
  void fetchExpertSkills(const QString& agentId, SceneHallItemsCompletion completion);
  // The option lists of a workflow's dynamic parameters; empty on any failure.
  void fetchWorkflowPanelOptions(const QString& workflowType,
                                 WorkflowPanelOptionsCompletion completion);
  // The current tenant's design capabilities, as far as the built-in table knows them.
  void fetchDesignCapabilities(DesignCapabilitiesCompletion completion);
  // The stores of recent scene-hall answers; the tenant reset empties them. Main thread.
  SceneHallStores& sceneHallStores();

 private:
  struct PendingRequest {
    OwnerStamp identity;
    std::function<void()> retry;
    std::function<void()> fail;
    int rounds = 0;
  };
  // A route whose request met 401 after its authorisations, for the identity that sent it.
  struct RefusedRoute {
    OwnerStamp identity;
    QString route;
    bool operator==(const RefusedRoute&) const = default;
  };

  void startReauthIfDue();
  QList<PendingRequest> takePending();
  // Fails every queued request: the authorisation was opened maxReauthRounds times in vain.
  void giveUpReauth();
  // Ends the wait and fails its requests in a later turn; how many.
  qsizetype failAllPending();
  // The outcome of a Feishu proxy post with its reply object: none after a transport failure
  // or when the body is no JSON object.
  using FeishuProxyCompletion =
      std::function<void(const Response& response, const std::optional<QJsonObject>& reply)>;
  // POSTs {"action", "params"} to "?action=feishu_proxy"; false, without sending, when no URL
  // forms.
  bool postFeishuProxy(const QString& action, const QJsonObject& params,
                       FeishuProxyCompletion completion);

  ConfigManager& config_;
  KeychainManager& keychain_;
  SettingsStore& settings_;
  DiagnosticContextService& diagnostics_;
  const Clock& clock_;
  RandomSource random_;
  DelayScheduler scheduler_;
  QNetworkAccessManager* session_;
  QNetworkAccessManager* postSession_;

  mutable QMutex tokenMutex_;
  std::optional<QString> cachedToken_;

  QList<PendingRequest> pendingRetryBlocks_;
  QList<RefusedRoute> refusedRoutes_;
  bool isReauthenticating_ = false;
  bool reauthStartedForWait_ = false;
  bool reauthScheduledForWait_ = false;
  // Counts the waits that ended, so that a start scheduled for an earlier wait does nothing.
  quint64 endedReauthWaits_ = 0;
  std::optional<qint64> lastReauthStartMSecs_;
  // The authorisations opened since the last answered request or identity change; at the
  // limit, 401s fail their requests at once until one of those comes.
  int reauthRounds_ = 0;
  bool reauthGivenUp_ = false;

  // Created on first use by sceneHallStores().
  std::shared_ptr<SceneHallStores> sceneHallStores_;
};
