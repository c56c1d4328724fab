#include "web/sidepanel/CloudPCControlStore.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "core/RedactURLForLog.h"
#include "web/host/PanelOriginTier.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {

const QString kCloudPCTag = QStringLiteral("CloudPC");

void cloudPCLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(kCloudPCTag, message, level);
}

// The service's answer as an object: the reply carried a non-empty JSON object.
const QJsonObject* cloudPCAnswer(const CloudPCControlStore::Reply& reply) {
  return reply.body && !reply.body->isEmpty() ? &*reply.body : nullptr;
}

bool cloudPCIsTrue(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  return value.isBool() && value.toBool();
}

// Why a request gave no usable answer: the service's own reason, else the HTTP status, else
// the kind of the transport failure.
QString cloudPCFailureReason(const CloudPCControlStore::Reply& reply) {
  if (const QJsonObject* body = cloudPCAnswer(reply)) {
    const QJsonValue reason = body->value(QStringLiteral("reason"));
    if (reason.isString() && !reason.toString().isEmpty()) return reason.toString();
  }
  if (!reply.failure) return QStringLiteral("http_") + QString::number(reply.status);
  return *reply.failure;
}

// A well-formed success of either request: delivered, status 200, "ok" true.
const QJsonObject* cloudPCOkAnswer(const CloudPCControlStore::Reply& reply) {
  if (reply.failure || reply.status != 200) return nullptr;
  const QJsonObject* body = cloudPCAnswer(reply);
  return body && cloudPCIsTrue(*body, QStringLiteral("ok")) ? body : nullptr;
}

}  // namespace

CloudPCControlStore::CloudPCControlStore(Environment environment, QObject* parent)
    : CloudPCControl(parent), env_(std::move(environment)) {}

const QString& CloudPCControlStore::handbackText() {
  static const QString text =
      QStringLiteral("我已把云电脑的控制权交还给你，云电脑仍在运行，请继续刚才的任务");
  return text;
}

QString CloudPCControlStore::rawValue(Controller controller) {
  return controller == Controller::user ? QStringLiteral("user") : QStringLiteral("ai");
}

std::optional<CloudPCControl::Controller> CloudPCControlStore::controllerNamed(
    const QJsonValue& raw) {
  if (raw == QJsonValue(QStringLiteral("ai"))) return Controller::ai;
  if (raw == QJsonValue(QStringLiteral("user"))) return Controller::user;
  return std::nullopt;
}

std::optional<QString> CloudPCControlStore::viewToken(const QString& address) const {
  const QUrl url(address, QUrl::StrictMode);
  if (!PanelOriginTier::isCloudPCView(url, env_.endpoint.apiBaseURL())) return std::nullopt;
  return url.path(QUrl::FullyEncoded).mid(QLatin1String(viewPathPrefix).size());
}

std::optional<CloudPCControl::Controller> CloudPCControlStore::controller(
    const QString& tabId) const {
  const auto found = controller_.constFind(tabId);
  if (found == controller_.constEnd()) return std::nullopt;
  return *found;
}

bool CloudPCControlStore::isClosed(const SidePanelTab& tab) const {
  const std::optional<QString> token = viewToken(tab.url);
  return token && closed_.contains(*token);
}

void CloudPCControlStore::setEnlarged(bool enlarged, const QString& tabId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (enlarged == enlarged_.contains(tabId)) return;
  if (enlarged)
    enlarged_.insert(tabId);
  else
    enlarged_.remove(tabId);
  cloudPCLog((enlarged ? QStringLiteral("画面放大 tab=") : QStringLiteral("画面还原 tab=")) +
             tabId);
  Q_EMIT changed();
}

void CloudPCControlStore::toast(const QString& message, BubbleColor color) {
  if (env_.showBubble) env_.showBubble(message, color, 3);
}

void CloudPCControlStore::post(const QUrl& url, const QJsonObject& body,
                               std::function<void(const Reply&)> done) {
  QNetworkRequest request = env_.endpoint.requestWithCommonHeaders(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout).count()));
  QNetworkReply* reply =
      env_.session.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  // The failure's kind is read before the shared completion reads the rest and drops the reply.
  auto kind = std::make_shared<QString>();
  connect(reply, &QNetworkReply::finished, reply, [reply, kind] {
    const char* name =
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    *kind = name ? QString::fromLatin1(name) : QString::number(int(reply->error()));
  });
  ServiceRequest::whenFinished(reply, [kind, done = std::move(done)](const ServiceResponse& got) {
    Reply read;
    read.status = got.status > 0 ? got.status : -1;
    read.body = JsonRead::parseObject(got.body);
    if (got.transportError) read.failure = *kind;
    done(read);
  });
}

void CloudPCControlStore::requestControl(bool toUser, const SidePanelTab& tab,
                                         const PanelOwner& owner, std::function<void()> reconnect) {
  VELTO_EXPECT_MAIN_THREAD();
  if (inFlight_.contains(tab.id)) return;
  const std::optional<QString> token = viewToken(tab.url);
  const std::optional<QUrl> url =
      token ? env_.endpoint.restURL(QLatin1String(controlPath)) : std::nullopt;
  if (!url) {
    cloudPCLog(QStringLiteral("⚠️ 控制请求没发：tab ") + tab.id +
                   QStringLiteral(" 的地址不是云电脑派发地址 url=") +
                   redactURLForLog(QUrl(tab.url)),
               AppLogger::Level::warn);
    toast(QStringLiteral("这个页面不是云电脑，没法接管"), BubbleColor::warning);
    return;
  }
  const Switch request{tab.id, toUser ? Controller::user : Controller::ai, owner,
                       std::move(reconnect)};
  inFlight_.insert(tab.id);
  Q_EMIT changed();
  post(*url,
       QJsonObject{{QStringLiteral("view_token"), *token},
                   {QStringLiteral("controller"), rawValue(request.wanted)}},
       guarded(this, [this, request, who = identity()](const Reply& reply) {
         if (identity() != who) {
           // Signed out or switched tenant meanwhile: the answer is not this account's.
           inFlight_.remove(request.tabId);
           cloudPCLog(QStringLiteral("切换控制的答复属于之前的账号，丢弃 tab=") + request.tabId);
           Q_EMIT changed();
           return;
         }
         finishSwitch(request, reply);
       }));
}

void CloudPCControlStore::finishSwitch(const Switch& request, const Reply& reply) {
  inFlight_.remove(request.tabId);
  const QJsonObject* body = cloudPCOkAnswer(reply);
  const std::optional<Controller> got =
      body ? controllerNamed(body->value(QStringLiteral("controller"))) : std::nullopt;
  if (!got) {
    const QString reason = cloudPCFailureReason(reply);
    cloudPCLog(QStringLiteral("⚠️ 切换控制失败 want=") + rawValue(request.wanted) +
                   QStringLiteral(" tab=") + request.tabId + QStringLiteral(" reason=") + reason,
               AppLogger::Level::warn);
    toast(reason == QLatin1String("not_running")
              ? QStringLiteral("这台云电脑已关闭")
              : QStringLiteral("没切换成功（") + reason + QStringLiteral("），请稍后再试"),
          BubbleColor::warning);
    Q_EMIT changed();
    return;
  }
  controller_.insert(request.tabId, *got);
  cloudPCLog(QStringLiteral("控制方 → ") + rawValue(*got) + QStringLiteral(" tab=") +
             request.tabId);
  Q_EMIT changed();
  // Only the controller asked for resizes and reloads the screen; the service may keep the other.
  if (*got != request.wanted) return;
  setEnlarged(*got == Controller::user, request.tabId);
  if (request.reconnect) request.reconnect();
  if (*got == Controller::ai) handBack(request.owner);
}

void CloudPCControlStore::handBack(const PanelOwner& owner) {
  SidePanelChat& chat = *env_.chat;
  const std::optional<QString> current = chat.currentSessionId();
  auto [session, reason] = SidePanelBridge::handbackSession(owner, current);
  if (session && chat.isSessionBusy(*session)) reason = QStringLiteral("session_busy");
  if (!session || !reason.isEmpty()) {
    cloudPCLog(QStringLiteral("交还后那句没发：") + reason, AppLogger::Level::warn);
    toast(QStringLiteral("已交还给 AI。回到这个对话说一声「继续」，AI 才会接着做"),
          BubbleColor::info);
    return;
  }
  cloudPCLog(QStringLiteral("交还后发一句 → 会话 ") + session->left(8));
  if (chat.isLocalAgentSession(*session))
    chat.sendToLocalAgent(handbackText());
  else
    chat.sendToServerAgent(handbackText());
}

void CloudPCControlStore::pollState(const SidePanelTab& tab,
                                    std::function<void(bool closed)> done) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> token = viewToken(tab.url);
  const std::optional<QUrl> url = token && !closed_.contains(*token)
                                      ? env_.endpoint.restURL(QLatin1String(statePath))
                                      : std::nullopt;
  if (!url) {
    if (done) done(false);
    return;
  }
  post(*url, QJsonObject{{QStringLiteral("view_token"), *token}},
       guarded(this,
               [this, tabId = tab.id, token = *token, done, who = identity()](const Reply& reply) {
                 if (identity() != who) {
                   if (done) done(false);
                   return;
                 }
                 const bool stopped = applyState(tabId, token, parseStateReply(reply));
                 if (done) done(stopped);
               }));
}

CloudPCControlStore::StateReply CloudPCControlStore::parseStateReply(const Reply& reply) {
  if (const QJsonObject* body = cloudPCOkAnswer(reply)) {
    const QJsonValue running = body->value(QStringLiteral("running"));
    if (running.isBool() && !running.toBool()) return NotRunning{};
    if (running.isBool()) {
      if (const auto named = controllerNamed(body->value(QStringLiteral("controller"))))
        return *named;
      return NoAnswer{QStringLiteral("bad_controller")};
    }
  }
  return NoAnswer{cloudPCFailureReason(reply)};
}

bool CloudPCControlStore::applyState(const QString& tabId, const QString& viewToken,
                                     const StateReply& reply) {
  VELTO_EXPECT_MAIN_THREAD();
  if (const auto* named = std::get_if<Controller>(&reply)) {
    // A switch of the user's own is under way: its reply decides.
    if (controller(tabId) == *named || inFlight_.contains(tabId)) return false;
    cloudPCLog(QStringLiteral("控制方以服务端为准 → ") + rawValue(*named) +
               QStringLiteral(" tab=") + tabId);
    controller_.insert(tabId, *named);
    Q_EMIT changed();
    return false;
  }
  if (const auto* none = std::get_if<NoAnswer>(&reply)) {
    cloudPCLog(QStringLiteral("问云电脑状态没拿到答复 tab=") + tabId + QStringLiteral(" reason=") +
                   none->reason + QStringLiteral("（不改显示，下一轮再问）"),
               AppLogger::Level::warn);
    return false;
  }
  if (closed_.contains(viewToken)) return false;
  closed_.insert(viewToken);
  cloudPCLog(QStringLiteral("云电脑已关 tab=") + tabId +
             QStringLiteral("（服务端 running:false）→ 切到已关闭页、停止轮询"));
  Q_EMIT changed();
  return true;
}
