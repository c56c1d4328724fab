#pragma once

#include "support/FakeReply.h"
#include "support/RecordedRequest.h"
#include "support/RecordedWebSocket.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// An in-process stand-in for the service on 127.0.0.1: scripted HTTP replies (JSON, statuses,
// delays, server-sent-event streams), a WebSocket endpoint, and a record of what clients sent.
//
// HTTP is served on worker threads of its own: scripting and reading the HTTP record are
// thread-safe, and responders run on those workers. The WebSocket endpoint lives on the thread
// that created the service (the test's main thread); its functions are called there. The waits
// spin the Qt event loop until their condition holds or the timeout passes, and return whether
// it held. stop() is for good: a stopped service does not start again.
class FakeService {
 public:
  using Responder = std::function<FakeReply(const RecordedRequest&)>;
  static constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(5);

  FakeService();
  // Stops serving; paused streams and delayed replies are cut off, open connections closed.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Listens for HTTP and WebSocket clients on free loopback ports; false when it cannot.
  bool start();
  void stop();

  // "http://127.0.0.1:<port>", without a trailing slash.
  QString baseURL() const;

  // Serves the same routes over TLS with the test certificate for "*.velto.test" (tls/);
  // the port, or 0 when it cannot listen. Web views reach it through a host-resolver rule.
  int startTls();
  int tlsPort() const;
  // The certificate's public-key pin (base64 SHA-256 of its SubjectPublicKeyInfo).
  static QString tlsCertificateSpki();
  // "ws://127.0.0.1:<port>/ws"; connections on any path of that port are accepted.
  QString webSocketURL() const;

  // Scripts the answer to `method` on `target`: a path that may carry query items the request
  // must also carry ("/api/native/device_action?action=feishu_task_result"; a value "*" asks
  // only that the item is there); a path ending in "*" matches by prefix. The newest matching route
  // answers; unmatched requests get 404.
  void on(const QByteArray& method, const QString& target, const FakeReply& reply);
  // Successive requests get successive replies; the last one repeats.
  void on(const QByteArray& method, const QString& target, const QList<FakeReply>& replies);
  void on(const QByteArray& method, const QString& target, Responder responder);

  // The same for `?action=<name>` posts behind the base URL.
  void onAction(const QString& name, const FakeReply& reply);
  void onAction(const QString& name, const QList<FakeReply>& replies);
  void onAction(const QString& name, Responder responder);

  // Every HTTP request so far, in arrival order.
  QList<RecordedRequest> requests() const;
  // The `?action=<name>` requests so far.
  QList<RecordedRequest> requestsFor(const QString& action) const;
  bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = kDefaultWait);
  bool waitForAction(const QString& action, qsizetype count = 1,
                     std::chrono::milliseconds timeout = kDefaultWait);

  // WebSocket connections in the order they were opened, closed ones included.
  QList<RecordedWebSocket> webSocketConnections() const;
  // Text frames received on all connections, in arrival order.
  QStringList webSocketFrames() const;
  bool waitForWebSocketConnections(qsizetype count,
                                   std::chrono::milliseconds timeout = kDefaultWait);
  bool waitForWebSocketFrames(qsizetype count, std::chrono::milliseconds timeout = kDefaultWait);
  // Sends a text frame to every open connection, or to the connection at `index`.
  void pushWebSocketFrame(const QString& text);
  void pushWebSocketFrame(qsizetype index, const QString& text);
  // Sends a binary frame to the connection at `index`.
  void pushWebSocketBinaryFrame(qsizetype index, const QByteArray& bytes);
  // Answers each text frame received with the frames `responder` returns, to its sender.
  // The same, told which connection (its index in webSocketConnections) sent the frame.
  void onWebSocketFrameOf(
      std::function<QStringList(qsizetype connection, const QString& frame)> responder);
  void onWebSocketFrame(std::function<QStringList(const QString& frame)> responder);
  // Closes the connection at `index` with a close frame, or drops it without one.
  void closeWebSocket(qsizetype index, int closeCode = 1000, const QString& reason = {});
  void dropWebSocket(qsizetype index);
  // The connection at `index` goes silent without a close, as a line that died on its way: it
  // stays open but reads nothing more, so pings get no pong and frames no answer, and the
  // client's own close goes unnoticed (its record stays open). Frames can still be pushed.
  // False when there is no such connection.
  bool silenceWebSocket(qsizetype index);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
