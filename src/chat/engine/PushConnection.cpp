#include "chat/engine/PushConnection.h"

#include "chat/engine/ChatEngineTimings.h"
#include "core/AppLogger.h"
#include "core/MainThreadCheck.h"
#include "core/RedactURLForLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace {

void pushLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("WebSocketChat"), message, level);
}

QString pushStateName(const WSConnectionState& state) {
  switch (state.kind) {
    case WSConnectionState::Kind::reconnecting:
      return QStringLiteral("reconnecting");
    case WSConnectionState::Kind::disconnected:
      return QStringLiteral("disconnected");
    case WSConnectionState::Kind::connecting:
      return QStringLiteral("connecting");
    case WSConnectionState::Kind::connected:
      return QStringLiteral("connected");
  }
  return {};
}

// Seconds as the reconnect line prints them: "1.0", "30.0".
QString pushDelayText(std::chrono::milliseconds delay) {
  return QString::number(static_cast<double>(delay.count()) / 1000.0, 'f', 1);
}

}  // namespace

PushConnection::PushConnection(std::function<Identity()> identity,
                               std::function<QStringList()> capabilities, DelayScheduler schedule,
                               QObject* parent, Liveness liveness)
    : QObject(parent),
      identity_(std::move(identity)),
      capabilities_(std::move(capabilities)),
      schedule_(std::move(schedule)),
      liveness_(liveness),
      reconnectDelay_(ChatEngineTimings::reconnectDelayStart) {
  answerDeadline_.setSingleShot(true);
  answerDeadline_.setInterval(liveness_.answerDeadline);
  connect(&answerDeadline_, &QTimer::timeout, this, [this] {
    if (socket_) handleSilence();
  });
}

PushConnection::~PushConnection() {
  retireSocket();
}

std::optional<QUrl> PushConnection::gatewayAddress(const QString& gatewayURL,
                                                   const QString& deviceId, const QString& token) {
  QUrl url(gatewayURL, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")))
    return std::nullopt;
  // Encoded in full: QUrlQuery would leave a "+" in the token, which the gateway reads as a
  // space. A WebSocket address has no fragment.
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("device_id"),
                     QString::fromLatin1(QUrl::toPercentEncoding(deviceId)));
  query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
  url.setQuery(query);
  url.setFragment(QString());
  return url;
}

void PushConnection::open() {
  VELTO_EXPECT_MAIN_THREAD();
  if (state_.kind == WSConnectionState::Kind::connected ||
      state_.kind == WSConnectionState::Kind::connecting) {
    AppLogger::shared().log(QStringLiteral("WebSocket"),
                            QStringLiteral("connect() called in state ") + pushStateName(state_) +
                                QStringLiteral(", ignoring"),
                            AppLogger::Level::warn);
    return;
  }
  const Identity identity = identity_();
  if (!identity.deviceId || !identity.token || !identity.gatewayURL) {
    pushLog(QStringLiteral("⚠️ 缺少 device_id / token / gatewayURL，跳过连接"));
    return;
  }
  // Checked before the state moves: a gateway setting that is no WebSocket address would
  // otherwise leave the engine `connecting` with nothing under way. Like a missing identity,
  // it leaves the state as it was and schedules nothing; the setting is fixed for the run.
  const std::optional<QUrl> address =
      gatewayAddress(*identity.gatewayURL, *identity.deviceId, *identity.token);
  if (!address) {
    pushLog(QStringLiteral("⚠️ gatewayURL 不是有效的 WebSocket 地址，跳过连接"),
            AppLogger::Level::warn);
    return;
  }

  setState(WSConnectionState::connecting());
  token_ = *identity.token;
  retireSocket();
  const quint64 generation = ++socketGeneration_;
  socket_ = makeSocket(generation);
  pushLog(QStringLiteral("正在连接 ") + redactURLForLog(address));
  socket_->open(*address);
  later(ChatEngineTimings::pushOpenTimeout, [this, generation] {
    if (isCurrent(generation)) handleOpenDeadline();
  });
}

void PushConnection::close() {
  VELTO_EXPECT_MAIN_THREAD();
  ++lifeGeneration_;
  ++pingGeneration_;
  ++resetGeneration_;
  if (socket_) pushLog(QStringLiteral("主动关闭连接"));
  retireSocket();
  token_.clear();
  reconnectDelay_ = ChatEngineTimings::reconnectDelayStart;
  reconnectAttempt_ = 0;
  openHeld_ = false;
  setState(WSConnectionState::disconnected());
}

void PushConnection::setState(const WSConnectionState& state) {
  if (state_ == state) return;
  state_ = state;
  Q_EMIT stateChanged(state_);
}

bool PushConnection::isCurrent(quint64 socketGeneration) const {
  return socket_ && socketGeneration == socketGeneration_;
}

QWebSocket* PushConnection::makeSocket(quint64 generation) {
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  connect(socket, &QWebSocket::connected, this, [this, generation] {
    if (isCurrent(generation)) handleOpened();
  });
  connect(socket, &QWebSocket::disconnected, this, [this, generation] {
    if (isCurrent(generation)) handleClosed();
  });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this, generation](QAbstractSocket::SocketError) {
            if (isCurrent(generation)) handleReceiveError();
          });
  connect(socket, &QWebSocket::textMessageReceived, this, [this, generation](const QString& text) {
    if (!isCurrent(generation)) return;
    noteHeard();
    Q_EMIT frameReceived(text);
  });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this, generation](const QByteArray& bytes) {
            if (!isCurrent(generation)) return;
            noteHeard();
            handleBinaryFrame(bytes);
          });
  connect(socket, &QWebSocket::pong, this, [this, generation] {
    if (isCurrent(generation)) noteHeard();
  });
  return socket;
}

// The socket stops counting: its later events are not heard, and it is cut off.
void PushConnection::retireSocket() {
  if (!socket_) return;
  QWebSocket* socket = std::exchange(socket_, nullptr);
  ++socketGeneration_;
  answerDeadline_.stop();
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

// The socket's error text without the token, should the text ever quote the address.
QString PushConnection::socketError() const {
  QString text = socket_->errorString();
  if (!token_.isEmpty()) {
    text.replace(token_, QStringLiteral("<redacted>"));
    text.replace(QString::fromLatin1(QUrl::toPercentEncoding(token_)),
                 QStringLiteral("<redacted>"));
  }
  return text;
}

void PushConnection::later(std::chrono::milliseconds delay, std::function<void()> step) {
  auto guarded = [self = QPointer(this), step = std::move(step)] {
    if (self) step();
  };
  schedule_(delay, std::move(guarded));
}

void PushConnection::handleOpened() {
  setState(WSConnectionState::connected());
  pushLog(QStringLiteral("✓ 已连接（握手完成）"));
  const quint64 reset = ++resetGeneration_;
  openHeld_ = false;
  later(ChatEngineTimings::openHeldAfter, [this, reset] {
    if (reset == resetGeneration_) openHeld_ = true;
  });
  later(ChatEngineTimings::backoffReset, [this, reset] {
    if (reset != resetGeneration_) return;
    reconnectDelay_ = ChatEngineTimings::reconnectDelayStart;
    reconnectAttempt_ = 0;
  });
  startPing();
  sendRegister();
  Q_EMIT opened();
}

void PushConnection::handleClosed() {
  pushLog(QStringLiteral("服务端关闭连接 code=") + QString::number(socket_->closeCode()) +
          QStringLiteral(" reason=") + socket_->closeReason());
  scheduleReconnect();
}

void PushConnection::handleReceiveError() {
  pushLog(QStringLiteral("接收错误: ") + socketError(), AppLogger::Level::warn);
  scheduleReconnect();
}

void PushConnection::handleBinaryFrame(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(bytes);
  if (decode.hasError()) return;
  Q_EMIT frameReceived(text);
}

// A handshake that has not finished by now counts as a drop.
void PushConnection::handleOpenDeadline() {
  if (state_.kind != WSConnectionState::Kind::connecting) return;
  pushLog(QStringLiteral("⚠️ 握手超时（") +
              pushDelayText(ChatEngineTimings::pushOpenTimeout) + QStringLiteral("s），按断线处理"),
          AppLogger::Level::warn);
  scheduleReconnect();
}

void PushConnection::scheduleReconnect() {
  if (state_.kind == WSConnectionState::Kind::disconnected) return;
  const bool wasOpen = state_.kind == WSConnectionState::Kind::connected;
  if (!wasOpen) openHeld_ = false;
  ++pingGeneration_;
  ++resetGeneration_;
  // The socket is dead: whatever else it reports (an error after a close, a close after an
  // error) must not count another attempt.
  retireSocket();
  ++reconnectAttempt_;
  // A drop of a connection that was open is a cut line, not a gateway that refuses: waiting
  // would only miss what is pushed meanwhile. The open registers again.
  if (wasOpen && std::exchange(openHeld_, false)) {
    reconnectDelay_ = ChatEngineTimings::reconnectDelayStart;
    pushLog(QStringLiteral("连接断开，立即重连（第 ") + QString::number(reconnectAttempt_) +
            QStringLiteral(" 次）..."));
    setState(WSConnectionState::reconnecting(reconnectAttempt_));
    Q_EMIT reconnectScheduled();
    const quint64 life = lifeGeneration_;
    later(std::chrono::milliseconds(0), [this, life] {
      if (life == lifeGeneration_) open();
    });
    return;
  }
  pushLog(pushDelayText(reconnectDelay_) + QStringLiteral("s 后重连（第 ") +
          QString::number(reconnectAttempt_) + QStringLiteral(" 次）..."));
  setState(WSConnectionState::reconnecting(reconnectAttempt_));
  Q_EMIT reconnectScheduled();
  const quint64 life = lifeGeneration_;
  later(reconnectDelay_, [this, life] {
    if (life == lifeGeneration_) open();
  });
  reconnectDelay_ = std::min(reconnectDelay_ * 2, ChatEngineTimings::maxReconnectDelay);
}

void PushConnection::startPing() {
  armPingTick(++pingGeneration_);
}

void PushConnection::armPingTick(quint64 generation) {
  later(liveness_.pingInterval, [this, generation] {
    if (generation != pingGeneration_) return;
    sendPing();
    if (generation == pingGeneration_) armPingTick(generation);
  });
}

void PushConnection::sendPing() {
  if (socket_) {
    if (socket_->state() == QAbstractSocket::ConnectedState) {
      socket_->ping();
      awaitAnswer();
    } else {
      pushLog(QStringLiteral("ping 失败: ") + socketError());
      scheduleReconnect();
    }
  }
  sendRegister();
}

// A line cut without a close (a sleeping router, a proxy that lost its far side) reports
// nothing, and what the service pushes into it is lost; only its silence tells.
void PushConnection::awaitAnswer() {
  // Unanswered still: the earlier ping's deadline stands, or a silent line would never drop.
  if (!answerDeadline_.isActive()) answerDeadline_.start();
}

// Any sign of the peer answers the ping: its pong, or a frame that came first.
void PushConnection::noteHeard() {
  answerDeadline_.stop();
}

void PushConnection::handleSilence() {
  pushLog(QStringLiteral("⚠️ ping 后 ") + pushDelayText(liveness_.answerDeadline) +
              QStringLiteral("s 无任何回应，按断线处理"),
          AppLogger::Level::warn);
  scheduleReconnect();
}

void PushConnection::sendRegister() {
  if (!socket_) return;
  const QJsonObject frame{
      {QStringLiteral("type"), QStringLiteral("register")},
      {QStringLiteral("capabilities"), QJsonArray::fromStringList(capabilities_())},
  };
  const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
  if (socket_->state() != QAbstractSocket::ConnectedState || socket_->sendTextMessage(text) <= 0)
    pushLog(QStringLiteral("⚠️ register 消息发送失败: ") + socketError());
}
