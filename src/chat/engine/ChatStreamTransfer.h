#pragma once

#include "chat/engine/ChatStreamEnd.h"
#include "chat/engine/StreamTransfer.h"
#include "chat/small/SSELineBuffer.h"

#include <QElapsedTimer>
#include <QPointer>

#include <chrono>
#include <memory>

class HttpStreamSocket;
class QNetworkCookieJar;
class QTimer;
class RoundKeeper;
class WebSocketChatService;

// One attempt of a chat turn's event stream: posts the request, reads the response headers
// that steer the round, feeds the body of a 200 response through its line buffer to the
// engine as events, keeps the start of any other body as error text, and hands the engine how
// the attempt ended to its round keeper. Main thread; the engine is held weakly, so a gone engine
// gets nothing.
class ChatStreamTransfer : public StreamTransfer,
                           public std::enable_shared_from_this<ChatStreamTransfer> {
 public:
  ChatStreamTransfer(WebSocketChatService& engine, RoundKeeper& rounds, ChatStreamRequest request,
                     QString msgId, std::optional<QString> sessionId, int attempt, int maxRetries,
                     OwnerStamp owner);

  // Sends the request on a connection of its own, with the jar's cookies. `stallTimeout` ends
  // it after that long without a byte.
  void start(QNetworkCookieJar* cookies, std::chrono::milliseconds stallTimeout);
  // The transfer's overall deadline passed: it ends as timed out.
  void expire();

  void cancel() override;
  bool hasEnded() const override { return ended_; }

 private:
  void readResponseHeaders();
  void consume(const QByteArray& chunk);
  void complete();
  void noteBytes();
  void checkStall();

  QPointer<WebSocketChatService> engine_;
  // The engine's, alive while the engine is: bytes noted and the attempt's end decided there.
  RoundKeeper* rounds_;
  QPointer<HttpStreamSocket> stream_;
  SSELineBuffer lineBuffer_;
  ChatStreamEnd end_;
  bool headersRead_ = false;
  bool expired_ = false;
  bool ended_ = false;
  std::chrono::milliseconds stallTimeout_{0};
  QElapsedTimer sinceLastBytes_;
  QPointer<QTimer> stallCheck_;
};
