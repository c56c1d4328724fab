// The bridge protocol of BrowserBridgeService: handshake, binding, commands and takeover.
#include "bridge/BridgeIOQueue.h"
#include "bridge/BrowserBridgeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QUuid>

namespace {

QString freshUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString freshBridgeID() {
  return QStringLiteral("br_") + freshUuid().remove(QLatin1Char('-')).left(16);
}

QString quotedList(const QStringList& names) {
  QStringList quoted;
  for (const QString& name : names) quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
  return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

const QStringList& BrowserBridgeService::knownActions() {
  static const QStringList actions = {
      QStringLiteral("snapshot"),      QStringLiteral("get"),       QStringLiteral("screenshot"),
      QStringLiteral("url"),           QStringLiteral("tab_list"),  QStringLiteral("navigate"),
      QStringLiteral("back"),          QStringLiteral("forward"),   QStringLiteral("reload"),
      QStringLiteral("tab_new"),       QStringLiteral("tab_close"), QStringLiteral("click"),
      QStringLiteral("fill"),          QStringLiteral("type"),      QStringLiteral("press"),
      QStringLiteral("select_option"), QStringLiteral("scroll"),    QStringLiteral("hover"),
      QStringLiteral("check"),         QStringLiteral("uncheck")};
  return actions;
}

void BrowserBridgeService::handleMessage(const QJsonObject& message) {
  handleMessage(message, currentConnection());
}

void BrowserBridgeService::handleMessage(const QJsonObject& message,
                                         const std::shared_ptr<BridgeConnection>& from) {
  const QJsonValue type = message.value(QStringLiteral("type"));
  if (type == QLatin1String("hello")) {
    handleHello(message, from);
  } else if (type == QLatin1String("result")) {
    handleResult(message);
  }
}

void BrowserBridgeService::handleHello(const QJsonObject& message,
                                       const std::shared_ptr<BridgeConnection>& from) {
  const QJsonValue protocolValue = message.value(QStringLiteral("protocol"));
  const double number = protocolValue.toDouble(-1);
  const int protocol = protocolValue.isDouble() && number == static_cast<int>(number)
                           ? static_cast<int>(number)
                           : -1;
  if (protocol != protocolVersion) {
    const QString text =
        QStringLiteral("协议版本不兼容：app v1 / 扩展 v") + QString::number(protocol);
    onMain([this, text] { setLastError(text); });
    log(QStringLiteral("✗ ") + text);
    shutDownConnection(from);
    return;
  }
  QStringList offered;
  const QJsonValue actions = message.value(QStringLiteral("actions"));
  if (actions.isArray()) {
    for (const QJsonValue& action : actions.toArray()) {
      if (!action.isString()) {
        offered.clear();
        break;
      }
      offered.append(action.toString());
    }
  }
  QStringList effective;
  for (const QString& known : knownActions()) {
    if (offered.contains(known)) effective.append(known);
  }
  sendTo(from, QJsonObject{{QStringLiteral("type"), QStringLiteral("hello_ack")},
                           {QStringLiteral("protocol"), protocolVersion},
                           {QStringLiteral("app_version"), options_.appVersion},
                           {QStringLiteral("actions"), QJsonArray::fromStringList(effective)}});
  onMain([this, effective] {
    setLastError(std::nullopt);
    setEffectiveActions(effective);
  });
  log(QStringLiteral("✓ 扩展握手完成，有效动作 ") + quotedList(effective));
}

void BrowserBridgeService::handleResult(const QJsonObject& message) {
  const QJsonValue id = message.value(QStringLiteral("request_id"));
  if (!id.isString()) return;
  Completion completion;
  {
    std::lock_guard lock(stateLock_);
    const auto found = pending_.find(id.toString());
    if (found == pending_.end()) return;
    completion = std::move(found->second);
    pending_.erase(found);
  }
  if (message.value(QStringLiteral("ok")) == QJsonValue(true)) {
    completion(message);
    return;
  }
  const QJsonObject error = message.value(QStringLiteral("error")).toObject();
  const QJsonValue code = error.value(QStringLiteral("code"));
  const QJsonValue text = error.value(QStringLiteral("message"));
  completion(BridgeError{BridgeError::Kind::remote,
                         code.isString() ? code.toString() : QStringLiteral("unknown"),
                         text.isString() ? text.toString() : QString()});
}

void BrowserBridgeService::bind(const QString& sessionID, const QString& label,
                                double lifetimeSeconds) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const Binding binding{freshBridgeID(), sessionID,
                        now.addMSecs(static_cast<qint64>(lifetimeSeconds * 1000.0))};
  {
    std::lock_guard lock(stateLock_);
    lockedBinding_ = binding;
  }
  onMain([this, binding] {
    setBinding(binding);
    setTakeoverHintSessionID(std::nullopt);
  });
  sendJSON(QJsonObject{{QStringLiteral("type"), QStringLiteral("bind")},
                       {QStringLiteral("bridge_id"), binding.bridgeID},
                       {QStringLiteral("expires_at"),
                        static_cast<double>(binding.expiresAt.toMSecsSinceEpoch()) / 1000.0},
                       {QStringLiteral("label"), label}});
  const qint64 untilExpiry = std::max<qint64>(0, now.msecsTo(binding.expiresAt));
  std::lock_guard lock(stateLock_);
  if (expiryTimer_) ioQueue_->cancel(expiryTimer_);
  expiryTimer_ = ioQueue_->postAfter(std::chrono::milliseconds(untilExpiry),
                                     [this, id = binding.bridgeID] { expire(id); });
}

void BrowserBridgeService::expire(const QString& bridgeID) {
  {
    // A timer that lost the race with a newer binding ends nothing.
    std::lock_guard lock(stateLock_);
    if (!lockedBinding_ || lockedBinding_->bridgeID != bridgeID) return;
  }
  unbind(QStringLiteral("expired"));
}

void BrowserBridgeService::unbind(const QString& reason) {
  std::optional<Binding> binding;
  {
    std::lock_guard lock(stateLock_);
    binding = std::exchange(lockedBinding_, std::nullopt);
    if (expiryTimer_) ioQueue_->cancel(std::exchange(expiryTimer_, 0));
  }
  onMain([this] { setBinding(std::nullopt); });
  if (!binding) return;
  sendJSON(QJsonObject{{QStringLiteral("type"), QStringLiteral("unbind")},
                       {QStringLiteral("bridge_id"), binding->bridgeID},
                       {QStringLiteral("reason"), reason}});
  failAllPending(BridgeError{BridgeError::Kind::notBound, {}, {}});
}

void BrowserBridgeService::perform(const QString& action, const QJsonObject& params,
                                   const QString& sessionId, Completion completion) {
  std::optional<Binding> binding;
  bool connected = false;
  {
    std::lock_guard lock(stateLock_);
    binding = lockedBinding_;
    connected = client_ != nullptr;
  }
  if (!connected) {
    completion(BridgeError{BridgeError::Kind::notConnected, {}, {}});
    return;
  }
  if (!binding || binding->expiresAt <= QDateTime::currentDateTimeUtc() ||
      binding->sessionID != sessionId) {
    completion(BridgeError{BridgeError::Kind::notBound, {}, {}});
    return;
  }
  const QString requestID = freshUuid();
  const QJsonObject command{{QStringLiteral("type"), QStringLiteral("cmd")},
                            {QStringLiteral("request_id"), requestID},
                            {QStringLiteral("bridge_id"), binding->bridgeID},
                            {QStringLiteral("action"), action},
                            {QStringLiteral("params"), params}};
  // The browser refuses a larger message from its host and drops the connection with it, so
  // such a command would only end in a time-out and a lost extension.
  if (QJsonDocument(command).toJson(QJsonDocument::Compact).size() > maxCommandBytes) {
    completion(BridgeError{BridgeError::Kind::remote, QStringLiteral("payload_too_large"),
                           QStringLiteral("命令太大，浏览器收不下")});
    return;
  }
  {
    std::lock_guard lock(stateLock_);
    pending_.emplace(requestID, std::move(completion));
  }
  ioQueue_->postAfter(options_.commandTimeout, [this, requestID] { timeOutRequest(requestID); });
  sendJSON(command);
}

void BrowserBridgeService::timeOutRequest(const QString& requestID) {
  Completion completion;
  {
    std::lock_guard lock(stateLock_);
    const auto found = pending_.find(requestID);
    if (found == pending_.end()) return;
    completion = std::move(found->second);
    pending_.erase(found);
  }
  completion(BridgeError{BridgeError::Kind::remote, QStringLiteral("bridge_timeout"),
                         QStringLiteral("浏览器 45 秒内没有返回结果")});
}

void BrowserBridgeService::failAllPending(const BridgeError& error) {
  std::map<QString, Completion> waiting;
  {
    std::lock_guard lock(stateLock_);
    waiting.swap(pending_);
  }
  for (auto& [id, completion] : waiting) completion(error);
}

BrowserBridgeService::TakeoverOutcome BrowserBridgeService::requestTakeover(
    const std::optional<QString>& sessionID, const QString& reason) {
  QString bound;
  bool connected = false;
  {
    std::lock_guard lock(stateLock_);
    if (lockedBinding_) bound = lockedBinding_->sessionID;
    connected = client_ != nullptr;
  }
  TakeoverOutcome outcome;
  if (!sessionID || sessionID->isEmpty()) {
    outcome = TakeoverOutcome::noSession;
  } else if (bound.isEmpty()) {
    outcome = connected ? TakeoverOutcome::surfaced : TakeoverOutcome::extensionNotConnected;
  } else if (bound == *sessionID) {
    outcome = TakeoverOutcome::alreadyBoundHere;
  } else {
    outcome = TakeoverOutcome::boundElsewhere;
  }
  if (outcome == TakeoverOutcome::surfaced) {
    onMain([this, session = *sessionID, reason] {
      if (takeoverHintSessionID() == session) return;
      setTakeoverHintSessionID(session);
      log(QStringLiteral("浮出接管入口 sid=") + session.left(8) + QStringLiteral(" 因为=") +
          reason);
    });
  }
  return outcome;
}

bool BrowserBridgeService::looksLikeBrowser(const QString& applicationName) {
  static const QStringList keywords = {
      QStringLiteral("chrome"),  QStringLiteral("chromium"), QStringLiteral("safari"),
      QStringLiteral("edge"),    QStringLiteral("msedge"),   QStringLiteral("firefox"),
      QStringLiteral("arc"),     QStringLiteral("brave"),    QStringLiteral("opera"),
      QStringLiteral("vivaldi"), QStringLiteral("浏览器"),   QStringLiteral("夸克"),
      QStringLiteral("quark")};
  const QString name = applicationName.toLower();
  for (const QString& keyword : keywords) {
    if (name.contains(keyword)) return true;
  }
  return false;
}

void BrowserBridgeService::noteModelOpenedBrowser(const QString& applicationName,
                                                  const std::optional<QString>& sessionID) {
  if (!looksLikeBrowser(applicationName)) return;
  requestTakeover(sessionID,
                  QStringLiteral("模型自己开了浏览器「") + applicationName + QStringLiteral("」"));
}

void BrowserBridgeService::clearTakeoverHint() {
  setTakeoverHintSessionID(std::nullopt);
}

QString BrowserBridgeService::takeoverOutcomeName(TakeoverOutcome outcome) {
  return QString::fromLatin1(QMetaEnum::fromType<TakeoverOutcome>().valueToKey(int(outcome)));
}

QString BrowserBridgeService::takeoverMessage(TakeoverOutcome outcome) {
  switch (outcome) {
    case TakeoverOutcome::surfaced:
      return QStringLiteral(
          "已在用户界面上浮出「接进这次会话」。请告诉用户点一下，然后结束本轮等他回话。");
    case TakeoverOutcome::noSession:
      return QStringLiteral("这一轮没有会话，入口摆不出来。别让用户去点。");
    case TakeoverOutcome::extensionNotConnected:
      return QStringLiteral(
          "浏览器扩展没有连上，没有可接的东西。请让用户先装/开启 Velto 的 Chrome "
          "扩展，别让他去找按钮。");
    case TakeoverOutcome::alreadyBoundHere:
      return QStringLiteral(
          "浏览器已经接进本会话了——直接用 browser_operate，不要再劝用户点任何东西。");
    case TakeoverOutcome::boundElsewhere:
      return QStringLiteral(
          "浏览器接管当前在另一个会话里。界面上已有一条「接到这里」，请让用户点它。");
  }
  return {};
}

QList<std::pair<QByteArray, QByteArray>> BrowserBridgeService::sessionBrowserHeaders(
    const std::optional<QString>& sessionID) const {
  std::optional<Binding> binding;
  bool connected = false;
  {
    std::lock_guard lock(stateLock_);
    binding = lockedBinding_;
    connected = client_ != nullptr;
  }
  QList<std::pair<QByteArray, QByteArray>> headers{
      {"X-Session-Browser-Ready", connected ? "1" : "0"}, {"X-Session-Browser-Hintable", "1"}};
  if (binding && sessionID && binding->sessionID == *sessionID &&
      binding->expiresAt > QDateTime::currentDateTimeUtc())
    headers.append({"X-Session-Browser", binding->bridgeID.toUtf8()});
  return headers;
}
