#include "chat/sessions/ConversationService.h"

#include "chat/engine/ChatEngine.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationTimings.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "core/ServiceURL.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SharedNetworkSession.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Times before anything that can happen: a throttle or back-off window that never was.
constexpr qint64 kServiceDistantPast = std::numeric_limits<qint64>::min() / 2;

const QString kWebOriginURLsKey = QStringLiteral("Velto.webOriginURLs");

}  // namespace

ConversationService::ConversationService(ConfigManager& config, ServiceEndpoint& endpoint,
                                         SettingsStore& settings, WebSocketChatService& engine,
                                         SessionFolderRegistry& folders, const Clock& clock,
                                         DelayScheduler schedule, QString supportFolder,
                                         QObject* parent)
    : QObject(parent),
      config_(config),
      endpoint_(endpoint),
      settings_(settings),
      engine_(engine),
      folders_(folders),
      clock_(clock),
      schedule_(std::move(schedule)),
      session_(sharedNetworkSession()),
      listCache_(std::move(supportFolder)),
      history_(endpoint, session_, clock, schedule_),
      attachments_(session_, shownMessages(), schedule_),
      ratings_(endpoint, session_, shownMessages()),
      lastCloudLoadTime_(kServiceDistantPast),
      cloudBackoffUntil_(kServiceDistantPast) {
  connect(&engine_, &WebSocketChatService::messagesChanged, this,
          &ConversationService::noteFirstTurn);
  connect(&engine_, &WebSocketChatService::messagesChanged, this,
          &ConversationService::noteTurnTime);
  connect(&engine_, &WebSocketChatService::streamingSessionIdsChanged, this,
          &ConversationService::noteTurnTime);
}

ConversationService::~ConversationService() {
  cancelListRequests(true);
}

ConversationService& ConversationService::shared() {
  return SharedInstance<ConversationService>::installed("ConversationService");
}

void ConversationService::setConversations(const Conversations& list) {
  VELTO_EXPECT_MAIN_THREAD();
  conversations_ = list;
  Q_EMIT conversationsChanged();
}

std::optional<Conversation> ConversationService::decodeConversation(const QJsonObject& row) {
  std::optional<Conversation> record =
      Conversation::fromServerRow(row, QDateTime::fromMSecsSinceEpoch(nowMSecs(), Qt::UTC));
  if (record) folders_.seed(record->id, record->containerId, record->folderPath);
  return record;
}

std::optional<QString> ConversationService::indexFileURL() const {
  return listCache_.fileFor(config_.userUnionId());
}

void ConversationService::saveCachedConversations(const Conversations& list) {
  // The titles given here are marked in the file, so that the next launch still keeps them
  // over the service's placeholder.
  Conversations marked = list;
  for (Conversation& record : marked) record.titledHere = provisionalTitleIds.contains(record.id);
  listCache_.save(config_.userUnionId(), marked);
}

void ConversationService::loadCachedConversations() {
  std::optional<Conversations> cached = listCache_.load(config_.userUnionId());
  // An empty cache never empties the shown list.
  if (!cached || cached->isEmpty()) return;
  for (const Conversation& record : std::as_const(*cached))
    if (record.titledHere) provisionalTitleIds.insert(record.id);
  sortNewestFirst(*cached);
  setConversations(*cached);
  syncSessionFolders(conversations_);
}

QString ConversationService::tenantBucket() const {
  const std::optional<QString> code = config_.tenantCode();
  return code && !code->isEmpty() ? *code : QStringLiteral("_default");
}

void ConversationService::upsertAtTop(const Conversation& record) {
  Conversations list = conversations_;
  list.removeIf([&record](const Conversation& entry) { return entry.id == record.id; });
  list.prepend(record);
  setConversations(list);
}

void ConversationService::syncSessionFolders(const Conversations& list) {
  for (const Conversation& record : list)
    folders_.seed(record.id, record.containerId, record.folderPath);
}

void ConversationService::handleTenantChanged() {
  VELTO_EXPECT_MAIN_THREAD();
  ++identityGeneration_;
  cancelListRequests(true);
  // The list stays on screen until the main thread's current work is done.
  QMetaObject::invokeMethod(
      this,
      [this] {
        setTenantGeneration(tenantGeneration() + 1);
        setConversations({});
        setLoadFailed(false);
        setIsLoading(false);
        setIsLoadingMoreConversations(false);
        setHasMoreConversations(true);
      },
      Qt::QueuedConnection);
  conversationPage_ = 1;
  const QString bucket = tenantBucket();
  h5Panels_->switchBucket(bucket);
  sidePanel_->tenantChanged(bucket);
  pendingLocalSessionIds.clear();
  provisionalTitleIds.clear();
  lastCloudLoadTime_ = kServiceDistantPast;
  currentMessagePage = 1;
  history_.dropPendingReplies();
  settings_.remove(kWebOriginURLsKey);
  // The cache is per user, and the user stays: the old tenant's list must not be read back.
  listCache_.remove(config_.userUnionId());
  folders_.clear();
  projects_->reloadForTenantChange();
  loadConversations();
}

void ConversationService::handleAuthRevoked() {
  VELTO_EXPECT_MAIN_THREAD();
  ++identityGeneration_;
  history_.dropPendingReplies();
  folders_.clear();
  // A further page of the user signing out must not land in the next user's list either.
  cancelListRequests(true);
  setIsLoading(false);
  setIsLoadingMoreConversations(false);
  listCache_.remove(config_.userUnionId());
  folders_.removeAllSessionLists();
  h5Panels_->removeAll();
  sidePanel_->signedOut();
  setConversations({});
  pendingLocalSessionIds.clear();
  provisionalTitleIds.clear();
}

void ConversationService::cancelListRequests(bool alsoMore) {
  // The generation moves first, so the cancelled reply's completion finds itself stale.
  ++cloudLoadGeneration_;
  if (QNetworkReply* task = cloudLoadTask_.data()) task->abort();
  cloudLoadTask_.clear();
  if (!alsoMore) return;
  ++loadMoreGeneration_;
  if (QNetworkReply* task = loadMoreTask_.data()) task->abort();
  loadMoreTask_.clear();
}

void ConversationService::after(std::chrono::milliseconds delay, std::function<void()> step) {
  auto whileAlive = guarded(this, std::move(step));
  if (schedule_)
    schedule_(delay, std::move(whileAlive));
  else
    QTimer::singleShot(delay, this, std::move(whileAlive));
}

qint64 ConversationService::nowMSecs() const {
  return clock_.nowMSecsSinceEpoch();
}

QNetworkReply* ConversationService::send(const QByteArray& verb, const QUrl& url,
                                         const std::optional<QJsonObject>& body,
                                         ReplyHandler handler,
                                         const QList<std::pair<QByteArray, QByteArray>>& headers,
                                         std::function<void()> dropped) {
  VELTO_EXPECT_MAIN_THREAD();
  QNetworkRequest request = endpoint_.requestWithCommonHeaders(url);
  request.setTransferTimeout(
      static_cast<int>(std::chrono::milliseconds(ConversationTimings::requestTimeout).count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QByteArray bytes;
  if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  QNetworkReply* reply = body ? session_.sendCustomRequest(request, verb, bytes)
                              : session_.sendCustomRequest(request, verb);

  // Qt's error code is read before the reply is taken apart, for the retry decisions.
  auto error = std::make_shared<QNetworkReply::NetworkError>(QNetworkReply::NoError);
  QObject::connect(reply, &QNetworkReply::finished, reply,
                   [reply, error] { *error = reply->error(); });
  ServiceRequest::whenFinished(
      reply,
      guarded(this, [this, identity = identityGeneration_, error, handler = std::move(handler),
                     dropped = std::move(dropped)](const ServiceResponse& response) {
        if (identityGeneration_ != identity) {
          if (dropped) dropped();
          return;
        }
        handler(response, *error);
      }));
  return reply;
}

std::optional<QUrl> ConversationService::sessionURL(const QString& sessionId,
                                                    const QString& suffix) const {
  if (sessionId.isEmpty() || sessionId == QLatin1String(".") || sessionId == QLatin1String(".."))
    return std::nullopt;
  return serviceURL(endpoint_.apiBaseURL(),
                    QStringLiteral("/api/native/sessions/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(sessionId)) + suffix,
                    {});
}

void ConversationService::patchSession(const QString& sessionId, const QJsonObject& body,
                                       std::function<void(const ServiceResponse&)> onFailure,
                                       std::function<void()> onSuccess) {
  const std::optional<QUrl> url = sessionURL(sessionId);
  if (!url) {
    onFailure(ServiceResponse{0, {}, QStringLiteral("no address for this session")});
    return;
  }
  send("PATCH", *url, body,
       [onFailure = std::move(onFailure), onSuccess = std::move(onSuccess)](
           const ServiceResponse& response, QNetworkReply::NetworkError) {
         if (response.transportError || response.status >= 400)
           onFailure(response);
         else if (onSuccess)
           onSuccess();
       });
}

const Conversation* ConversationService::listed(const QString& sessionId) const {
  const auto it = std::find_if(conversations_.cbegin(), conversations_.cend(),
                               [&sessionId](const Conversation& c) { return c.id == sessionId; });
  return it == conversations_.cend() ? nullptr : &*it;
}

bool ConversationService::changeListed(const QString& sessionId,
                                       const std::function<void(Conversation&)>& change) {
  const auto it = std::find_if(conversations_.begin(), conversations_.end(),
                               [&sessionId](const Conversation& c) { return c.id == sessionId; });
  if (it == conversations_.end()) return false;
  change(*it);
  Q_EMIT conversationsChanged();
  return true;
}

QList<PortState> ConversationService::ports() const {
  return {appState_.state(), sidePanel_.state(),     h5Panels_.state(),
          projects_.state(), officeEditors_.state(), folderConsent_.state()};
}

std::optional<QString> ConversationService::folderOf(const Conversation& conversation) const {
  const std::optional<QString> named = conversation.effectiveFolderPath(
      [this](const QString& containerId) { return projects_->projectFolder(containerId); });
  if (!named || !folders_.localFolders().usable(*named)) return std::nullopt;
  return named;
}

std::optional<QString> ConversationService::projectFolderOf(const QString& containerId) const {
  const std::optional<QString> named = projects_->projectFolder(containerId);
  if (!named || named->isEmpty() || !folders_.localFolders().usable(*named)) return std::nullopt;
  return named;
}

std::optional<QString> ConversationService::workbookOf(const Conversation& conversation) const {
  const std::optional<QString>& named = conversation.excelFilePath;
  if (!named || named->isEmpty() || !folders_.localFolders().usable(*named)) return std::nullopt;
  return named;
}

void ConversationService::confirmFolder(const QString& folder,
                                        std::function<void(bool usable)> done) {
  VELTO_EXPECT_MAIN_THREAD();
  const LocalFolderRecord::Verdict verdict = folders_.localFolders().verdict(folder);
  if (verdict.standing != LocalFolderRecord::Standing::unasked) {
    if (!verdict.usable())
      AppLogger::shared().log(
          QStringLiteral("ConvService"),
          QStringLiteral("⚠️ 不使用会话的文件夹：") + verdict.reason,
          AppLogger::Level::warn);
    if (done) done(verdict.usable());
    return;
  }
  const auto asked = folderQuestions_.find(verdict.folder);
  if (asked != folderQuestions_.end()) {
    if (done) asked->append(std::move(done));
    return;
  }
  QList<std::function<void(bool)>>& waiting = folderQuestions_[verdict.folder];
  if (done) waiting.append(std::move(done));
  folderConsent_->askToUse(
      verdict.folder, guarded(this, [this, folder = verdict.folder](bool allowed) {
        const bool usable = folders_.localFolders().answer(folder, allowed);
        AppLogger::shared().log(QStringLiteral("ConvService"),
                                (usable ? QStringLiteral("用户允许使用云端指定的文件夹：")
                                        : QStringLiteral("没有允许使用云端指定的文件夹：")) +
                                    LoggedText::path(folder));
        for (const std::function<void(bool)>& answer : folderQuestions_.take(folder))
          answer(usable);
      }));
}

void ConversationService::askAboutNamedFolder(const Conversation& conversation) {
  std::optional<QString> named = conversation.effectiveFolderPath(
      [this](const QString& containerId) { return projects_->projectFolder(containerId); });
  if (!named && conversation.excelFilePath && !conversation.excelFilePath->isEmpty() &&
      !workbookOf(conversation))
    named = QFileInfo(*conversation.excelFilePath).path();
  if (!named || folders_.localFolders().usable(*named)) return;
  confirmFolder(*named, [this, id = conversation.id](bool usable) {
    if (!usable || engine_.currentSessionId() != std::optional(id)) return;
    const Conversation* shown = listed(id);
    if (!shown) return;
    // Shown again: the agent's folder, the workbook and the history follow the answer, and
    // the views that show the folder's files read it again.
    switchConversation(*shown);
    setConversations(conversations_);
  });
}

void ConversationService::showFailureToast(const QString& message) {
  appState_->showBubble(message, BubbleColor::error, ConversationTimings::toastSeconds);
}

void ConversationService::sortNewestFirst(Conversations& list) {
  std::stable_sort(list.begin(), list.end(), [](const Conversation& a, const Conversation& b) {
    return a.updatedAt > b.updatedAt;
  });
}
