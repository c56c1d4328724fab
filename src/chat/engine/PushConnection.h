#pragma once

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/WSConnectionState.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QUrl;
class QWebSocket;

// How soon the push connection finds a peer that went silent: a ping every `pingInterval`, and
// a drop when neither its pong nor any frame came within `answerDeadline` of it. A tool call
// pushed into a dead line is lost until then, so the two together stay within 15 s; the
// deadline leaves a loaded machine room to answer.
//
// The deadline runs on a timer of the connection's own, not on the injected scheduler: it waits
// on the network, and a manual clock that runs a minute of pings at once would find every pong
// missing.
struct PushLiveness {
  std::chrono::milliseconds pingInterval = ChatEngineTimings::pingInterval;
  std::chrono::milliseconds answerDeadline = std::chrono::seconds(6);
};

// The chat engine's one WebSocket to the chat gateway. It opens the socket on the gateway URL
// with the device's identity, registers the client's capabilities right after the open and at
// every ping, hands every frame it receives on as text, and after a drop reconnects with a
// delay that doubles up to a cap; a line that dies without a close is dropped when it falls
// silent (PushLiveness). Main thread only.
//
// Every socket gets a generation; events of a socket that was replaced or closed since are
// ignored, so a late error of an old socket never starts another reconnect. Delays (reconnect,
// back-off reset, ping, handshake deadline) go through the injected scheduler and carry a
// generation of their own, so one that was cancelled does nothing when it runs.
class PushConnection : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using Liveness = PushLiveness;

  // What an open needs; read at every open. An absent part refuses the open.
  struct Identity {
    std::optional<QString> deviceId;
    std::optional<QString> token;
    std::optional<QString> gatewayURL;
  };

  // `schedule` runs a step on the main thread after a delay (the engine's scheduler).
  PushConnection(std::function<Identity()> identity, std::function<QStringList()> capabilities,
                 DelayScheduler schedule, QObject* parent = nullptr, Liveness liveness = {});
  ~PushConnection() override;

  const WSConnectionState& state() const { return state_; }

  // Opens a new socket unless one is open or opening.
  void open();
  // Closes the socket for good: no reconnect, no ping, the state `disconnected` and the
  // back-off from its start, until open() is called again.
  void close();

  // The address of the socket: `gatewayURL` with exactly `device_id` and `token` as its query,
  // in that order; none unless it is a ws or wss URL with a host.
  static std::optional<QUrl> gatewayAddress(const QString& gatewayURL, const QString& deviceId,
                                            const QString& token);

 Q_SIGNALS:
  void stateChanged(const WSConnectionState& state);
  // The socket opened: the state is `connected` and the register frame went out.
  void opened();
  // One frame of the gateway: a text frame, or a binary frame that is valid UTF-8.
  void frameReceived(const QString& text);
  // A drop was noticed and a reconnect scheduled; the state is already `reconnecting`.
  void reconnectScheduled();

 private:
  void setState(const WSConnectionState& state);
  bool isCurrent(quint64 socketGeneration) const;
  QWebSocket* makeSocket(quint64 generation);
  void retireSocket();
  void later(std::chrono::milliseconds delay, std::function<void()> step);
  QString socketError() const;

  void handleOpened();
  void handleClosed();
  void handleReceiveError();
  void handleBinaryFrame(const QByteArray& bytes);
  void handleOpenDeadline();
  void scheduleReconnect();
  void startPing();
  void armPingTick(quint64 generation);
  void sendPing();
  void awaitAnswer();
  void noteHeard();
  void handleSilence();
  void sendRegister();

  std::function<Identity()> identity_;
  std::function<QStringList()> capabilities_;
  DelayScheduler schedule_;
  Liveness liveness_;

  WSConnectionState state_ = WSConnectionState::disconnected();
  QWebSocket* socket_ = nullptr;
  QString token_;                 // of the current socket, kept out of the log lines
  quint64 socketGeneration_ = 0;  // moves with every new and every retired socket
  quint64 lifeGeneration_ = 0;    // moves on close(): reconnects scheduled before do nothing
  quint64 pingGeneration_ = 0;    // moves when the ping stops or restarts
  quint64 resetGeneration_ = 0;   // moves when a pending back-off reset is cancelled
  // Runs from a ping until the peer is heard; its deadline stands for later pings meanwhile.
  QTimer answerDeadline_;
  std::chrono::milliseconds reconnectDelay_;
  int reconnectAttempt_ = 0;
  // The open connection has held a while: its drop reconnects at once.
  bool openHeld_ = false;
};
