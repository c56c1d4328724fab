#include "web/sidepanel/SidePanelBridge.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "core/RedactURLForLog.h"
#include "web/BridgeMessage.h"
#include "web/LiveReportLinks.h"
#include "web/ScriptMessage.h"
#include "web/host/PageInjection.h"
#include "web/host/WebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

const QString kTag = QStringLiteral("SidePanelBridge");
constexpr int kMaxMessageCharacters = 4000;
constexpr int kMaxTitleCharacters = 80;

// Every push envelope of the side panel's pages, for the life of the process.
int sidePanelPushSequence = 0;

void bridgeLog(const QString& message, AppLogger::Level level) {
  AppLogger::shared().log(kTag, message, level);
}

QString tabText(const std::optional<QString>& tabId) {
  return tabId && !tabId->isEmpty() ? *tabId : QStringLiteral("?");
}

// The body of a refused message as a log shows it: its length and tag, since its values may be
// what the user typed in the page.
QString bodyText(const QJsonValue& body) {
  return LoggedText::typed(JsonRead::logText(body, 17));
}

int characterCount(const QString& text) {
  return int(text.toUcs4().size());
}

// The first `count` characters, never splitting a surrogate pair.
QString firstCharacters(const QString& text, int count) {
  const QList<uint> codePoints = text.toUcs4();
  if (codePoints.size() <= count) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), count);
}

std::optional<QJsonObject> bodyObject(const QJsonValue& body) {
  if (body.isObject()) return body.toObject();
  if (!body.isString()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body.toString().toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

std::optional<QString> requestId(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
      return QString::number(qint64(number));
    return QString::number(number, 'g', 17);
  }
  return std::nullopt;
}

std::optional<SidePanelBridge::Request> parseEnvelope(const QJsonValue& body) {
  const std::optional<QJsonObject> object = bodyObject(body);
  if (!object) return std::nullopt;
  if (object->contains(QStringLiteral("channel")) &&
      object->value(QStringLiteral("channel")) != QJsonValue(QStringLiteral("veltoPanel")))
    return std::nullopt;
  const QJsonValue version = object->value(QStringLiteral("v"));
  if (!version.isDouble() || !std::isfinite(version.toDouble()) ||
      std::trunc(version.toDouble()) != 1.0)
    return std::nullopt;
  const QJsonValue action = object->value(QStringLiteral("action"));
  if (!action.isString() || action.toString().isEmpty()) return std::nullopt;
  SidePanelBridge::Request request;
  request.id = requestId(object->value(QStringLiteral("id")));
  request.action = action.toString();
  request.payload = object->value(QStringLiteral("payload")).toObject();
  request.via = SidePanelBridge::Via::panel;
  return request;
}

QString ownerText(const std::optional<PanelOwner>& owner) {
  return owner ? owner->key() : QStringLiteral("nil");
}

std::optional<QString> sessionOf(const std::optional<PanelOwner>& owner) {
  if (!owner || owner->kind() != PanelOwner::Kind::session) return std::nullopt;
  return owner->id();
}

}  // namespace

// One request that passed parsing, with the tab and the page that sent it.
struct SidePanelBridge::Asked {
  Request request;
  SidePanelTabContext tab;
  std::optional<QUrl> page;
  QPointer<WebView> view;

  QString context() const {
    return QStringLiteral("tab=") + tabText(tab.tabId) + QStringLiteral(" via=") +
           viaDescription(request);
  }
};

SidePanelBridge::SidePanelBridge(SidePanelBridgeEnvironment env) : env_(std::move(env)) {}

QString SidePanelBridge::apiBase() const {
  return env_.apiBase ? env_.apiBase() : QString();
}

PanelOriginTier SidePanelBridge::tierOf(const std::optional<QUrl>& address) const {
  if (!address || address->isEmpty()) return PanelOriginTier::thirdParty;
  return PanelOriginTier::resolve(address, apiBase(), env_.hosts);
}

QSet<QString> SidePanelBridge::allowedActions(SidePanelKind kind, PanelOriginTier tier) {
  if (!tier.isOwn()) return {};
  QSet<QString> actions{QStringLiteral("close"), QStringLiteral("set_title")};
  const bool app = tier == PanelOriginTier::ownApp;
  if (kind == SidePanelKind::report || (kind == SidePanelKind::web && app))
    actions.insert(QStringLiteral("send_message"));
  if (kind == SidePanelKind::report) actions.insert(QStringLiteral("handoff"));
  if (app) actions.insert(QStringLiteral("auth.request"));
  return actions;
}

QString SidePanelBridge::viaDescription(const Request& request) {
  switch (request.via) {
    case Via::panel:
      return QStringLiteral("panel");
    case Via::design:
      return QStringLiteral("design");
    case Via::alias:
      break;
  }
  return QStringLiteral("alias(\"") + request.aliasName + QStringLiteral("\")");
}

std::optional<SidePanelBridge::Request> SidePanelBridge::parseRequest(
    const QString& handler, const QJsonValue& body, const std::optional<QString>& tabId) {
  const QString tab = tabText(tabId);
  if (handler == QLatin1String("veltoPanel")) {
    std::optional<Request> request = parseEnvelope(body);
    if (!request) {
      bridgeLog(QStringLiteral("⚠️ tab ") + tab +
                    QStringLiteral(" veltoPanel 消息形状不对，丢弃 body ") + bodyText(body),
                AppLogger::Level::warn);
    }
    return request;
  }
  if (handler == QLatin1String("veltoLive")) {
    const std::optional<LiveReportLinks::LiveMessage> live =
        LiveReportLinks::parseLiveMessage(body);
    if (!live) {
      bridgeLog(QStringLiteral("⚠️ tab ") + tab +
                    QStringLiteral(" 拒绝 veltoLive 消息：载荷不合法 body ") + bodyText(body),
                AppLogger::Level::warn);
      return std::nullopt;
    }
    Request request;
    request.via = Via::alias;
    request.aliasName = handler;
    if (live->action == LiveReportLinks::LiveAction::handoff) {
      request.action = QStringLiteral("handoff");
      request.payload.insert(QStringLiteral("reportId"),
                             QJsonArray::fromStringList(live->reportIds));
    } else {
      request.action = QStringLiteral("send_message");
      request.payload.insert(QStringLiteral("text"), LiveReportLinks::publishText(live->reportIds));
    }
    return request;
  }
  if (handler == QLatin1String("veltoH5Close")) {
    Request request;
    request.action = QStringLiteral("close");
    request.via = Via::alias;
    request.aliasName = handler;
    return request;
  }
  if (handler == QLatin1String("veltoNative")) {
    const std::optional<BridgeRequest> message = decodeBridgeMessage(body);
    if (!message) {
      bridgeLog(
          QStringLiteral("⚠️ tab ") + tab + QStringLiteral(" veltoNative 消息形状不对，丢弃"),
          AppLogger::Level::warn);
      return std::nullopt;
    }
    if (message->type != QLatin1String("auth.request")) {
      bridgeLog(QStringLiteral("⚠️ tab ") + tab + QStringLiteral(" veltoNative ") +
                    message->type + QStringLiteral(" 在面板里不支持（只认 auth.request），不执行"),
                AppLogger::Level::warn);
      return std::nullopt;
    }
    Request request;
    request.action = message->type;
    if (!message->id.isEmpty()) request.id = message->id;
    request.payload.insert(QStringLiteral("reason"),
                           message->value(QStringLiteral("reason"), QStringLiteral("missing")));
    request.via = Via::design;
    return request;
  }
  return std::nullopt;
}

std::optional<QString> SidePanelBridge::replyScript(const QString& id, bool ok,
                                                    const std::optional<QJsonObject>& data,
                                                    const std::optional<QString>& error) {
  QJsonObject reply{{QStringLiteral("id"), id}, {QStringLiteral("ok"), ok}};
  if (data) reply.insert(QStringLiteral("data"), *data);
  if (error) reply.insert(QStringLiteral("error"), *error);
  const QString json = bridgePayloadJSON(reply);
  if (json.isEmpty()) return std::nullopt;
  return QStringLiteral(
             "(function(r){var f=window.__veltoPanelReply;if(typeof f!=='function')return "
             "false;f(r);return true;})(") +
         json + QStringLiteral(");");
}

QString SidePanelBridge::eventScript(const QString& event) {
  return QStringLiteral(
             "(function(e){var f=window.__veltoPanelEvent;if(typeof f==='function')f(e);})("
             "{\"type\":") +
         jsonStringLiteral(event) + QStringLiteral("});");
}

void SidePanelBridge::receive(const ScriptMessage& message, const SidePanelTabContext& tab) {
  static const QSet<QString> handlers{QStringLiteral("veltoPanel"), QStringLiteral("veltoLive"),
                                      QStringLiteral("veltoH5Close"),
                                      QStringLiteral("veltoNative")};
  if (!handlers.contains(message.name)) return;
  const std::optional<Request> request = parseRequest(message.name, message.body, tab.tabId);
  if (!request) return;
  authorize(*request, message, tab);
}

void SidePanelBridge::authorize(const Request& request, const ScriptMessage& message,
                                const SidePanelTabContext& tab) {
  Asked asked{request, tab, std::nullopt, message.webView};
  // The address the message arrived from, as the web view knew it then.
  if (!message.frameURL.isEmpty()) asked.page = message.frameURL;
  const PanelOriginTier tier = tierOf(asked.page);
  const QString kind = SidePanelKinds::rawValue(tab.kind);
  if (!message.isMainFrame) return refuse(asked, QStringLiteral("not_main_frame"));
  if (!tier.isOwn()) return refuse(asked, QStringLiteral("origin=") + tier.rawValue());
  // A live report's messages count only from the API server's own live report pages.
  if (request.via == Via::alias && request.aliasName == QLatin1String("veltoLive") &&
      !PanelOriginTier::isLiveReportURL(*asked.page, apiBase()))
    return refuse(asked, QStringLiteral("not_live_report"));
  if (!allowedActions(tab.kind, tier).contains(request.action)) {
    return refuse(asked, QStringLiteral("action_not_allowed(%1 for %2/%3)")
                             .arg(request.action, kind, tier.rawValue()));
  }
  perform(asked);
}

void SidePanelBridge::refuse(const Asked& asked, const QString& reason) {
  bridgeLog(QStringLiteral("🔒 拒绝 %1 %2：%3 tab=%4 kind=%5 page=%6")
                .arg(viaDescription(asked.request), asked.request.action, reason,
                     tabText(asked.tab.tabId), SidePanelKinds::rawValue(asked.tab.kind),
                     redactURLForLog(asked.page)),
            AppLogger::Level::warn);
  respond(asked, false, std::nullopt, QStringLiteral("forbidden"));
}

void SidePanelBridge::perform(const Asked& asked) {
  const QString& action = asked.request.action;
  if (action == QLatin1String("send_message")) return sendMessage(asked);
  if (action == QLatin1String("handoff")) return handoff(asked);
  if (action == QLatin1String("close")) return close(asked);
  if (action == QLatin1String("set_title")) return setTitle(asked);
  if (action == QLatin1String("auth.request")) return authRequest(asked);
}

bool SidePanelBridge::stillOwnTier(const Asked& asked, bool carriesToken) const {
  if (!asked.view) return false;
  const QUrl current = asked.view->currentURL();
  const std::optional<QUrl> address =
      current.isEmpty() ? std::nullopt : std::optional<QUrl>(current);
  const PanelOriginTier tier = tierOf(address);
  const bool keep = tier.isOwn() &&
                    (!carriesToken || PanelOriginTier::mayReceiveDeviceToken(address, env_.hosts));
  if (!keep) {
    bridgeLog(QStringLiteral("🔒 应答 %1 时页面已离开带桥档（%2），丢弃")
                  .arg(asked.request.action, tier.rawValue()),
              AppLogger::Level::warn);
  }
  return keep;
}

void SidePanelBridge::respond(const Asked& asked, bool ok, const std::optional<QJsonObject>& data,
                              const std::optional<QString>& error, bool carriesToken) {
  if (!asked.view) return;
  if (ok && !stillOwnTier(asked, carriesToken)) return;
  switch (asked.request.via) {
    case Via::alias:
      return;
    case Via::panel: {
      if (!asked.request.id) return;
      const std::optional<QString> script = replyScript(*asked.request.id, ok, data, error);
      if (script) asked.view->evaluate(*script, {});
      return;
    }
    case Via::design: {
      QString type = QStringLiteral("auth.decline");
      QJsonObject payload{{QStringLiteral("reason"), QStringLiteral("cancelled")}};
      if (ok && data) {
        type = QStringLiteral("auth.grant");
        payload =
            QJsonObject{{QStringLiteral("deviceToken"), data->value(QStringLiteral("deviceToken"))},
                        {QStringLiteral("tenantCode"), data->value(QStringLiteral("tenantCode"))},
                        {QStringLiteral("tenantId"), QString()}};
      }
      ++sidePanelPushSequence;
      const QString id = QStringLiteral("p-") + QString::number(sidePanelPushSequence);
      asked.view->evaluate(pushToPageScript(id, type, payload), {});
      return;
    }
  }
}

SidePanelBridge::Target SidePanelBridge::handbackSession(
    const std::optional<PanelOwner>& owner, const std::optional<QString>& currentSessionId) {
  const std::optional<QString> session = sessionOf(owner);
  if (!session || session->isEmpty()) return {std::nullopt, QStringLiteral("no_session")};
  if (currentSessionId != *session) return {std::nullopt, QStringLiteral("session_not_foreground")};
  return {session, QString()};
}

void SidePanelBridge::sendMessage(const Asked& asked) {
  const QJsonValue value = asked.request.payload.value(QStringLiteral("text"));
  const QString text = value.isString() ? value.toString() : QString();
  const int length = characterCount(text);
  if (text.isEmpty() || length > kMaxMessageCharacters) {
    bridgeLog(QStringLiteral("⚠️ send_message 文本为空或过长（%1 字）").arg(length) +
                  asked.context(),
              AppLogger::Level::warn);
    return respond(asked, false, std::nullopt, QStringLiteral("invalid_payload"));
  }
  SidePanelChat& chat = *env_.chat;
  const std::optional<QString> current = chat.currentSessionId();
  const auto [session, reason] = handbackSession(asked.tab.owner, current);
  QString code = reason;
  if (session && chat.isSessionBusy(*session)) code = QStringLiteral("session_busy");
  if (!code.isEmpty()) {
    bridgeLog(QStringLiteral("⚠️ send_message 未发：%1 tab 所属=%2 当前=%3 ")
                      .arg(code, ownerText(asked.tab.owner),
                           current ? current->left(8) : QStringLiteral("nil")) +
                  asked.context(),
              AppLogger::Level::warn);
    if (code == QLatin1String("session_not_foreground"))
      toasts_->showBubble(QStringLiteral("这句要发到报告所在的会话，请先切回那个会话再点"),
                          BubbleColor::warning, 3);
    return respond(asked, false, std::nullopt, code);
  }
  bridgeLog(QStringLiteral("send_message → 会话 %1（tab 所属）").arg(session->left(8)) +
                asked.context() + QStringLiteral(" len=") + QString::number(characterCount(text)),
            AppLogger::Level::info);
  if (chat.isLocalAgentSession(*session))
    chat.sendToLocalAgent(text);
  else
    chat.sendToServerAgent(text);
  respond(asked, true, QJsonObject{{QStringLiteral("session_id"), *session}}, std::nullopt);
}

void SidePanelBridge::handoff(const Asked& asked) {
  QJsonArray ids;
  QStringList idTexts;
  for (const QJsonValue& element :
       asked.request.payload.value(QStringLiteral("reportId")).toArray()) {
    if (!element.isString()) continue;
    ids.append(element);
    idTexts << element.toString();
  }
  const std::optional<QString> session = sessionOf(asked.tab.owner);
  const std::optional<QUrl> link = LiveReportLinks::handoffURL(ids, session);
  if (!link) {
    bridgeLog(QStringLiteral("⚠️ handoff 未发出：没有所属会话或 id 不合法 ids=") +
                  idTexts.join(QLatin1Char(',')) + QLatin1Char(' ') + asked.context(),
              AppLogger::Level::warn);
    toasts_->showBubble(QStringLiteral("找不到这份报告所在的会话，没能转过去"),
                        BubbleColor::warning, 3);
    return respond(asked, false, std::nullopt, QStringLiteral("invalid_payload"));
  }
  bridgeLog(QStringLiteral("handoff ids=%1 from=%2 ")
                    .arg(idTexts.join(QLatin1Char(',')), session->trimmed().left(8)) +
                asked.context(),
            AppLogger::Level::info);
  respond(asked, true, std::nullopt, std::nullopt);
  links_->routeLink(*link);
}

void SidePanelBridge::close(const Asked& asked) {
  if (!asked.tab.owner || !asked.tab.tabId || asked.tab.tabId->isEmpty())
    return respond(asked, false, std::nullopt, QStringLiteral("tab_not_found"));
  bridgeLog(QStringLiteral("close ") + asked.context(), AppLogger::Level::info);
  // The page hears its answer before its tab goes.
  respond(asked, true, std::nullopt, std::nullopt);
  tabs_->closeTab(*asked.tab.owner, *asked.tab.tabId);
}

void SidePanelBridge::setTitle(const Asked& asked) {
  const QJsonValue value = asked.request.payload.value(QStringLiteral("title"));
  const QString title = value.isString() ? value.toString() : QString();
  if (title.isEmpty() || !asked.tab.owner || !asked.tab.tabId || asked.tab.tabId->isEmpty())
    return respond(asked, false, std::nullopt, QStringLiteral("invalid_payload"));
  tabs_->setTabTitle(*asked.tab.owner, *asked.tab.tabId,
                     firstCharacters(title, kMaxTitleCharacters));
  respond(asked, true, std::nullopt, std::nullopt);
}

void SidePanelBridge::authRequest(const Asked& asked) {
  const QString token = env_.deviceToken ? env_.deviceToken().value_or(QString()) : QString();
  const QString tenant = env_.tenantCode ? env_.tenantCode().value_or(QString()) : QString();
  const bool grant = PanelOriginTier::mayReceiveDeviceToken(asked.page, env_.hosts) &&
                     !token.isEmpty() && !tenant.isEmpty();
  if (!grant) {
    bridgeLog(QStringLiteral(
                  "⚠️ auth.request 拒绝：host 不收设备票或本机无身份 page=") +
                  redactURLForLog(asked.page) + QLatin1Char(' ') + asked.context(),
              AppLogger::Level::warn);
    return respond(asked, false, std::nullopt, QStringLiteral("no_credential"));
  }
  bridgeLog(QStringLiteral("auth.request → auth.grant ") + asked.context(), AppLogger::Level::info);
  respond(asked, true,
          QJsonObject{{QStringLiteral("type"), QStringLiteral("auth.grant")},
                      {QStringLiteral("deviceToken"), token},
                      {QStringLiteral("tenantCode"), tenant},
                      {QStringLiteral("tenantId"), QString()}},
          std::nullopt, true);
}

void SidePanelBridge::sendEvent(const QString& event, const QString& tabId) {
  if (const std::optional<SidePanelPooledPage> page = pages_->pooledPage(tabId))
    deliverEvent(event, *page);
}

void SidePanelBridge::broadcastEvent(const QString& event) {
  for (const SidePanelPooledPage& page : pages_->pooledPages()) deliverEvent(event, page);
}

void SidePanelBridge::deliverEvent(const QString& event, const SidePanelPooledPage& page) {
  if (!page.view || !page.builtTier.isOwn()) return;
  const QUrl current = page.view->currentURL();
  if (!tierOf(current.isEmpty() ? std::nullopt : std::optional<QUrl>(current)).isOwn()) return;
  page.view->evaluate(eventScript(event), {});
}

std::optional<QString> SidePanelBridge::identityScript(const QUrl& address) const {
  return PageInjection::identityScriptFor(
      address, env_.deviceToken ? env_.deviceToken() : std::nullopt,
      env_.tenantCode ? env_.tenantCode() : std::nullopt, env_.appVersion, env_.hosts);
}
