#include "api/ServerlessAPIClient.h"
#include "api/ServerlessLog.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/KeychainManager.h"
#include "core/MainThreadCheck.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/ReplySizeCap.h"
#include "platform/SharedInstance.h"

#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::chrono::seconds kActionTimeout{20};
constexpr double kLongestBackoffSeconds = 30.0;
constexpr double kJitterShare = 0.3;

// Asks the system (environment or desktop settings) for each request's proxy; Qt's
// application-wide default would bypass it.
class SystemProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    return systemProxyForQuery(query);
  }
};

}  // namespace

ServerlessAPIClient::ServerlessAPIClient(ConfigManager& config, KeychainManager& keychain,
                                         SettingsStore& settings,
                                         DiagnosticContextService& diagnostics, const Clock& clock,
                                         RandomSource random, DelayScheduler scheduler,
                                         QObject* parent)
    : QObject(parent),
      config_(config),
      keychain_(keychain),
      settings_(settings),
      diagnostics_(diagnostics),
      clock_(clock),
      random_(std::move(random)),
      scheduler_(std::move(scheduler)),
      session_(new QNetworkAccessManager(this)),
      postSession_(new QNetworkAccessManager(this)),
      cachedToken_(keychain.deviceToken()) {
  if (!random_) random_ = [] { return QRandomGenerator::global()->generateDouble(); };
  if (!scheduler_) {
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, this, std::move(step));
    };
  }
  session_->setProxy(QNetworkProxy::NoProxy);
  postSession_->setProxyFactory(new SystemProxyFactory);
}

ServerlessAPIClient::~ServerlessAPIClient() = default;

ServerlessAPIClient& ServerlessAPIClient::shared() {
  return SharedInstance<ServerlessAPIClient>::installed("ServerlessAPIClient");
}

std::optional<QString> ServerlessAPIClient::cachedToken() const {
  QMutexLocker lock(&tokenMutex_);
  return cachedToken_;
}

void ServerlessAPIClient::setCachedToken(const std::optional<QString>& token) {
  QMutexLocker lock(&tokenMutex_);
  cachedToken_ = token;
}

ServerlessAPIClient::Headers ServerlessAPIClient::commonHeaders() const {
  Headers headers;
  if (const std::optional<QString> token = cachedToken()) {
    headers.insert("Authorization", "Bearer " + token->toUtf8());
    headers.insert("X-Device-Token", token->toUtf8());
  }
  if (const std::optional<QString> deviceId = config_.deviceId())
    headers.insert("X-Device-ID", deviceId->toUtf8());
  if (const std::optional<QString> tenant = config_.tenantCode(); tenant && !tenant->isEmpty())
    headers.insert("User-Tenant-Code", tenant->toUtf8());
  headers.insert("X-Request-Id",
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8());
  headers.insert("X-Client-Platform", "mac");
  headers.insert("X-Client-Param-Controls", supportedParamControls.join(u',').toUtf8());
  headers.insert("X-Client-Design-Caps", "product_detail_page");
  if (const QString build = BuildInfo::buildNumber(); !build.isEmpty())
    headers.insert("X-Client-Build", build.toUtf8());
  return headers;
}

void ServerlessAPIClient::applyCommonHeaders(QNetworkRequest& request) const {
  const Headers headers = commonHeaders();
  for (auto it = headers.cbegin(); it != headers.cend(); ++it)
    request.setRawHeader(it.key(), it.value());
  // Qt copies every header onto a redirected request; the device token must never reach
  // another host, nor travel there in clear text.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
}

QString ServerlessAPIClient::apiBaseURL() const {
  return config_.apiBaseURL();
}

std::optional<QUrl> ServerlessAPIClient::nativeServiceURL() const {
  return serviceURL(apiBaseURL(), QStringLiteral("/"),
                    {{QStringLiteral("action"), QStringLiteral("native_service")}});
}

void ServerlessAPIClient::postAction(const QString& name, const QJsonObject& body,
                                     DataCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = actionURL(name);
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::postJSON(
      *postSession_, requestWithCommonHeaders(*url), body, kActionTimeout,
      // Not `guarded`: the completion is answered even when the client has gone meanwhile.
      [self = QPointer(this), sender = currentIdentity(), rounds = reauthRoundsOfSend(), name, body,
       completion](const Response& response) {
        if (response.status == 401) {
          if (!self) return;
          self->enqueueForReauth(
              sender,
              [self, name, body, completion] {
                if (self) self->postAction(name, body, completion);
              },
              [completion] { completion(std::nullopt); }, rounds, name);
          return;
        }
        if (response.transportError) {
          completion(std::nullopt);
          return;
        }
        if (self) self->noteAuthorisedReply(name);
        const std::optional<QJsonObject> reply = ServiceRequest::successEnvelope(response.body);
        if (!reply) {
          completion(std::nullopt);
          return;
        }
        completion(JsonRead::object(*reply, QStringLiteral("data")).value_or(QJsonObject()));
      });
}

namespace {
// The rounds of the replay that is sending its request again on this thread.
thread_local int replayRounds = 0;
}  // namespace

int ServerlessAPIClient::reauthRoundsOfSend() {
  return replayRounds;
}

OwnerStamp ServerlessAPIClient::currentIdentity() const {
  return config_.ownerStamp();
}

void ServerlessAPIClient::enqueueForReauth(const OwnerStamp& sender, std::function<void()> retry,
                                           std::function<void()> fail, int rounds,
                                           const QString& route) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this,
        [this, sender, retry = std::move(retry), fail = std::move(fail), rounds, route]() mutable {
          enqueueForReauth(sender, std::move(retry), std::move(fail), rounds, route);
        },
        Qt::QueuedConnection);
    return;
  }
  // Sent before a sign-out or tenant switch: the next sign-in is someone else's, and its
  // authorisation is not this request's to open.
  if (!config_.ownsWork(sender)) {
    serverlessLog(QStringLiteral("身份已变更，放弃 1 个挂起请求"));
    QTimer::singleShot(0, this, std::move(fail));
    return;
  }
  if (reauthGivenUp_) {
    serverlessLog(QStringLiteral("重新授权已多次无效，401 请求直接失败"));
    QTimer::singleShot(0, this, std::move(fail));
    return;
  }
  // Replayed through its authorisations and still 401: another would open the sign-in without
  // end, also while other requests are answered.
  if (rounds >= maxReauthRounds) {
    serverlessLog(QStringLiteral("重新授权 %1 次后仍然 401，放弃 1 个挂起请求").arg(rounds));
    if (!route.isEmpty() && !refusedRoutes_.contains(RefusedRoute{sender, route}))
      refusedRoutes_.append({sender, route});
    QTimer::singleShot(0, this, std::move(fail));
    if (reauthGaveUp) reauthGaveUp();
    return;
  }
  // The same route refused this identity after its rounds already: a new request to it gets no
  // authorisation of its own, also while other routes are answered.
  if (!route.isEmpty() && refusedRoutes_.contains(RefusedRoute{sender, route})) {
    serverlessLog(QStringLiteral("%1 重新授权后仍然 401，请求直接失败").arg(route));
    QTimer::singleShot(0, this, std::move(fail));
    if (reauthGaveUp) reauthGaveUp();
    return;
  }
  pendingRetryBlocks_.append({sender, std::move(retry), std::move(fail), rounds});
  if (!isReauthenticating_) {
    isReauthenticating_ = true;
    serverlessLog(QStringLiteral("⚠️ 检测到 401，触发重新授权，挂起 %1 个请求")
                      .arg(pendingRetryBlocks_.size()));
  }
  startReauthIfDue();
}

void ServerlessAPIClient::startReauthIfDue() {
  if (reauthStartedForWait_) return;
  // Authorised that often and still 401: another round would open the sign-in without end.
  if (reauthRounds_ >= maxReauthRounds) {
    giveUpReauth();
    return;
  }
  const qint64 now = clock_.nowMSecsSinceEpoch();
  // A replay that meets 401 again would otherwise open the authorisation in a loop; the wait
  // gets its authorisation when the interval ends, which doubles with each round. A clock set
  // back counts as due.
  if (lastReauthStartMSecs_) {
    const qint64 elapsed = now - *lastReauthStartMSecs_;
    const qint64 interval = std::chrono::milliseconds(reauthInterval).count()
                            << std::max(0, reauthRounds_ - 1);
    if (elapsed >= 0 && elapsed < interval) {
      if (reauthScheduledForWait_) return;
      reauthScheduledForWait_ = true;
      const std::chrono::milliseconds remaining(interval - elapsed);
      serverlessLog(QStringLiteral("重新授权刚刚发起过，请求挂起，%1 秒后再次发起")
                        .arg((remaining.count() + 999) / 1000));
      const auto sameWait = [wait = endedReauthWaits_](const ServerlessAPIClient& client) {
        return client.endedReauthWaits_ == wait;
      };
      scheduler_(remaining, guarded(this, sameWait, [this] {
                   reauthScheduledForWait_ = false;
                   startReauthIfDue();
                 }));
      return;
    }
  }
  reauthStartedForWait_ = true;
  lastReauthStartMSecs_ = now;
  ++reauthRounds_;
  if (reauthHandler) reauthHandler();
}

void ServerlessAPIClient::giveUpReauth() {
  reauthGivenUp_ = true;
  const qsizetype failed = failAllPending();
  serverlessLog(QStringLiteral("重新授权 %1 次后仍然 401，放弃 %2 个挂起请求")
                    .arg(reauthRounds_)
                    .arg(failed));
  if (reauthGaveUp) reauthGaveUp();
}

void ServerlessAPIClient::noteAuthorisedReply(const QString& route) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, route] { noteAuthorisedReply(route); }, Qt::QueuedConnection);
    return;
  }
  reauthRounds_ = 0;
  reauthGivenUp_ = false;
  if (!route.isEmpty())
    refusedRoutes_.removeIf(
        [&route](const RefusedRoute& refused) { return refused.route == route; });
}

QList<ServerlessAPIClient::PendingRequest> ServerlessAPIClient::takePending() {
  isReauthenticating_ = false;
  reauthStartedForWait_ = false;
  reauthScheduledForWait_ = false;
  ++endedReauthWaits_;
  return std::exchange(pendingRetryBlocks_, {});
}

void ServerlessAPIClient::reloadTokenAndReplay() {
  VELTO_EXPECT_MAIN_THREAD();
  setCachedToken(keychain_.deviceToken());
  if (pendingRetryBlocks_.isEmpty()) return;
  QList<std::function<void()>> steps;
  qsizetype replayed = 0;
  for (PendingRequest& request : takePending()) {
    const bool sameIdentity = config_.ownsWork(request.identity);
    replayed += sameIdentity ? 1 : 0;
    if (!sameIdentity) {
      steps.append(std::move(request.fail));
      continue;
    }
    steps.append([retry = std::move(request.retry), rounds = request.rounds + 1] {
      replayRounds = rounds;
      retry();
      replayRounds = 0;
    });
  }
  if (replayed > 0) serverlessLog(QStringLiteral("重新授权成功，重放 %1 个挂起请求").arg(replayed));
  if (replayed < steps.size())
    serverlessLog(QStringLiteral("身份已变更，放弃 %1 个挂起请求").arg(steps.size() - replayed));
  QTimer::singleShot(0, this, [steps = std::move(steps)] {
    for (const std::function<void()>& step : steps) step();
  });
}

void ServerlessAPIClient::failPendingForIdentityChange() {
  VELTO_EXPECT_MAIN_THREAD();
  // The interval and the rounds guard one identity against a loop of its own authorisations.
  lastReauthStartMSecs_.reset();
  reauthRounds_ = 0;
  reauthGivenUp_ = false;
  refusedRoutes_.clear();
  if (pendingRetryBlocks_.isEmpty()) return;
  const qsizetype failed = failAllPending();
  serverlessLog(QStringLiteral("身份已变更，放弃 %1 个挂起请求").arg(failed));
}

qsizetype ServerlessAPIClient::failAllPending() {
  QList<std::function<void()>> failures;
  for (PendingRequest& request : takePending()) failures.append(std::move(request.fail));
  const qsizetype count = failures.size();
  QTimer::singleShot(0, this, [failures = std::move(failures)] {
    for (const std::function<void()>& fail : failures) fail();
  });
  return count;
}

void ServerlessAPIClient::retryWithBackoff(bool outcome, int attempt, int maxRetries,
                                           double baseDelaySeconds, RetryOperation operation,
                                           std::function<void(bool)> completion) {
  if (!completion) completion = [](bool) {};
  if (outcome || attempt >= maxRetries) {
    completion(outcome);
    return;
  }
  const double delay = std::min(kLongestBackoffSeconds, baseDelaySeconds * std::pow(2.0, attempt));
  const double wait = delay + random_() * kJitterShare * delay;
  serverlessLog(QStringLiteral("withRetry attempt=%1/%2 delay=%3s")
                    .arg(attempt + 1)
                    .arg(maxRetries)
                    .arg(wait, 0, 'f', 2));
  scheduler_(std::chrono::milliseconds(std::llround(wait * 1000)),
             [self = QPointer(this), attempt, maxRetries, baseDelaySeconds, operation, completion] {
               operation([self, attempt, maxRetries, baseDelaySeconds, operation,
                          completion](bool result) {
                 if (self)
                   self->retryWithBackoff(result, attempt + 1, maxRetries, baseDelaySeconds,
                                          operation, completion);
               });
             });
}

void serverlessLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("Serverless"), message);
}
