#include "chat/sessions/ConversationService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationTimings.h"
#include "chat/sessions/SessionText.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kListTag = QStringLiteral("Conversation");

// The rows of a list reply: "sessions" of an object, or the bare array; none for any other
// shape, or when an entry is not an object.
std::optional<QList<QJsonObject>> listRows(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (document.isObject())
    return JsonRead::objectList(document.object().value(QStringLiteral("sessions")));
  if (document.isArray()) return JsonRead::objectList(QJsonValue(document.array()));
  return std::nullopt;
}

// "/api/native/sessions" with the identity and the page as query values, percent-encoded.
std::optional<QUrl> listPageURL(const ServiceEndpoint& endpoint, const QString& deviceId,
                                const QString& unionId, int page) {
  return endpoint.restURL(
      QStringLiteral("/api/native/sessions"),
      {{QStringLiteral("device_id"), deviceId},
       {QStringLiteral("union_id"), unionId},
       {QStringLiteral("page"), QString::number(page)},
       {QStringLiteral("size"), QString::number(ConversationTimings::listPageSize)},
       {QStringLiteral("module"), QStringLiteral("chat")},
       {QStringLiteral("kind"), QStringLiteral("normal")}});
}

}  // namespace

void ConversationService::loadConversations() {
  VELTO_EXPECT_MAIN_THREAD();
  loadCachedConversations();
  if (conversations_.isEmpty()) setIsLoading(true);
  setLoadFailed(false);
  fetchConversationsFromCloud();
}

void ConversationService::fetchConversationsFromCloud() {
  VELTO_EXPECT_MAIN_THREAD();
  const qint64 now = nowMSecs();
  if (now < cloudBackoffUntil_) {
    setIsLoading(false);
    scheduleTrailingCloudLoad(cloudBackoffUntil_ - now);
    return;
  }
  const qint64 minInterval = ConversationTimings::listMinInterval.count();
  if (now - lastCloudLoadTime_ < minInterval) {
    setIsLoading(false);
    scheduleTrailingCloudLoad(minInterval - (now - lastCloudLoadTime_));
    return;
  }
  // The window starts here, before the identity check: a call without identity counts too.
  lastCloudLoadTime_ = now;
  const std::optional<QString> deviceId = config_.deviceId();
  const std::optional<QString> unionId = config_.userUnionId();
  const std::optional<QUrl> url =
      deviceId && unionId ? listPageURL(endpoint_, *deviceId, *unionId, 1) : std::nullopt;
  if (!url) {
    setIsLoading(false);
    return;
  }
  cancelListRequests(false);
  cloudLoadTask_ = send("GET", *url, std::nullopt,
                        [this, generation = cloudLoadGeneration_](const ServiceResponse& response,
                                                                  QNetworkReply::NetworkError) {
                          // A superseded or cancelled request is no failure: its successor or
                          // the reset that cancelled it owns the flags.
                          if (generation != cloudLoadGeneration_) return;
                          cloudLoadTask_.clear();
                          applyFirstListPage(response);
                        });
}

void ConversationService::scheduleTrailingCloudLoad(qint64 msecsLeft) {
  if (cloudLoadTrailingScheduled_) return;
  cloudLoadTrailingScheduled_ = true;
  const qint64 wait = std::max<qint64>(msecsLeft, 0);
  AppLogger::shared().log(kListTag, QStringLiteral("会话列表刷新被节流，已排 %1s 后补拉")
                                        .arg(static_cast<double>(wait) / 1000.0, 0, 'f', 1));
  after(std::chrono::milliseconds(wait) + ConversationTimings::trailingSlack, [this] {
    cloudLoadTrailingScheduled_ = false;
    AppLogger::shared().log(kListTag, QStringLiteral("节流窗口到期，补拉会话列表"));
    fetchConversationsFromCloud();
  });
}

std::optional<int> ConversationService::parseRetryAfter(const QByteArray& body) {
  const std::optional<QJsonObject> reply = JsonRead::parseObject(body);
  if (!reply) return std::nullopt;
  const std::optional<QString> detail = JsonRead::string(*reply, QStringLiteral("detail"));
  if (!detail) return std::nullopt;
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  const QRegularExpressionMatch match = digits.match(*detail);
  if (!match.hasMatch()) return std::nullopt;
  bool fits = false;
  const qint64 seconds = match.captured().toLongLong(&fits);
  // A run of digits too long for a number asks for longer than the longest wait.
  if (!fits) return ConversationTimings::backoffMaxSecs;
  return static_cast<int>(std::clamp<qint64>(seconds, ConversationTimings::backoffMinSecs,
                                             ConversationTimings::backoffMaxSecs));
}

void ConversationService::applyFirstListPage(const ServiceResponse& response) {
  setIsLoading(false);
  if (response.status == 429) {
    const int wait = parseRetryAfter(response.body)
                         .value_or(static_cast<int>(ConversationTimings::defaultBackoff.count()));
    cloudBackoffUntil_ = nowMSecs() + qint64(wait) * 1000;
    return;
  }
  if (response.transportError || response.body.isEmpty()) {
    setLoadFailed(true);
    return;
  }
  const std::optional<QList<QJsonObject>> rows = listRows(response.body);
  if (!rows) {
    setLoadFailed(true);
    return;
  }
  setLoadFailed(false);

  Conversations fetched;
  QSet<QString> fetchedIds;
  for (const QJsonObject& row : *rows) {
    if (std::optional<Conversation> record = decodeConversation(row)) {
      fetchedIds.insert(record->id);
      keepProvisionalTitle(*record);
      fetched.append(std::move(*record));
    }
  }
  pendingLocalSessionIds.subtract(fetchedIds);

  // What only this client knows stays: sessions created here and not listed yet, sessions
  // whose first turn went out here and that the service has not titled (it may have kept
  // nothing of that turn, and may list nothing of them: what this machine saw stays until the
  // service's own row says otherwise, also after a relaunch), sessions bound to a page or
  // spreadsheet on this machine, and the open session.
  const std::optional<QString> current = engine_.currentSessionId();
  Conversations pending, bound, open;
  for (const Conversation& record : std::as_const(conversations_)) {
    if (pendingLocalSessionIds.contains(record.id) ||
        (provisionalTitleIds.contains(record.id) && !fetchedIds.contains(record.id)))
      pending.append(record);
    if (record.localBindingKind() != 0 && !fetchedIds.contains(record.id)) bound.append(record);
    if (current && record.id == *current && !fetchedIds.contains(record.id) &&
        !pendingLocalSessionIds.contains(record.id))
      open.append(record);
  }
  Conversations merged;
  QSet<QString> seen;
  for (const Conversations* group : {&pending, &bound, &open, &fetched})
    for (const Conversation& record : *group)
      if (!seen.contains(record.id)) {
        seen.insert(record.id);
        merged.append(record);
      }
  sortNewestFirst(merged);
  setConversations(merged);
  conversationPage_ = 1;
  setHasMoreConversations(fetched.size() >= ConversationTimings::listPageSize);

  // The open session's page or spreadsheet comes back when the third column shows no other.
  if (current) {
    const Conversation* record = listed(*current);
    const std::optional<ThirdPanel> panel = appState_->thirdPanel();
    if (record && record->localBindingKind() != 0 && panel &&
        std::holds_alternative<ThirdPanel::Thinking>(panel->value))
      switchConversation(*record);
  }
  saveCachedConversations(conversations_);
}

void ConversationService::keepProvisionalTitle(Conversation& fetched) {
  if (!provisionalTitleIds.contains(fetched.id)) return;
  const Conversation* local = listed(fetched.id);
  if (!local) return;
  // Until the service has titled the session and kept its turn, the row keeps what its first
  // turn gave it.
  if (fetched.lastMessage.isEmpty()) fetched.lastMessage = local->lastMessage;
  if (SessionText::isPlaceholderTitle(fetched.title))
    fetched.title = local->title;
  else
    provisionalTitleIds.remove(fetched.id);
}

void ConversationService::loadMoreConversations() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!hasMoreConversations() || isLoadingMoreConversations() || isLoading()) return;
  const std::optional<QString> deviceId = config_.deviceId();
  const std::optional<QString> unionId = config_.userUnionId();
  if (!deviceId || !unionId) return;
  setIsLoadingMoreConversations(true);
  const int page = conversationPage_ + 1;
  const std::optional<QUrl> url = listPageURL(endpoint_, *deviceId, *unionId, page);
  if (!url) {
    setIsLoadingMoreConversations(false);
    return;
  }
  ++loadMoreGeneration_;
  if (QNetworkReply* task = loadMoreTask_.data()) task->abort();
  loadMoreTask_ = send("GET", *url, std::nullopt,
                       [this, page, generation = loadMoreGeneration_](
                           const ServiceResponse& response, QNetworkReply::NetworkError) {
                         if (generation != loadMoreGeneration_) return;
                         loadMoreTask_.clear();
                         applyMoreListPage(response, page);
                       });
}

void ConversationService::applyMoreListPage(const ServiceResponse& response, int page) {
  setIsLoadingMoreConversations(false);
  if (response.transportError || response.body.isEmpty()) return;
  const std::optional<QList<QJsonObject>> rows = listRows(response.body);
  if (!rows) return;
  Conversations fetched;
  for (const QJsonObject& row : *rows)
    if (std::optional<Conversation> record = decodeConversation(row))
      fetched.append(std::move(*record));

  QSet<QString> known;
  for (const Conversation& record : std::as_const(conversations_)) known.insert(record.id);
  Conversations list = conversations_;
  for (const Conversation& record : std::as_const(fetched))
    if (!known.contains(record.id)) list.append(record);
  sortNewestFirst(list);
  setConversations(list);
  conversationPage_ = page;
  setHasMoreConversations(fetched.size() >= ConversationTimings::listPageSize);
  saveCachedConversations(conversations_);
}
