#pragma once

#include "agent/server/NativeActionLimits.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

class NativeActionDispatcher;

// The local action endpoint: HTTP on the loopback interface, one JSON object naming an action
// per request, answered with the dispatcher's reply (bound to the authorised folder), then the
// connection closes. Any program on the machine can reach a loopback port, so a request is
// served only when it carries this launch's random token (handed in process to the app's own
// clients), names the loopback host and port, comes from no web page (no Origin header) and
// posts JSON no larger than the cap; and only the actions the app's own pages need are served
// this way. Served by cpp-httplib on worker threads, where the dispatcher runs; start and stop
// on the main thread.
class NativeAPIServer {
 public:
  struct Options {
    quint16 port = NativeActionLimits::serverPort;  // 0 takes a free port (tests)
    // The actions a request may name; the spreadsheet viewer's by default.
    QSet<QString> servedActions{QStringLiteral("ping"), QStringLiteral("read_excel")};
    qint64 maxBodyBytes = NativeActionLimits::requestBodyMaxBytes;
  };

  NativeAPIServer(std::shared_ptr<NativeActionDispatcher> dispatcher, Options options);
  ~NativeAPIServer();
  NativeAPIServer(const NativeAPIServer&) = delete;
  NativeAPIServer& operator=(const NativeAPIServer&) = delete;

  // Listens on 127.0.0.1, on the configured port or, when another program holds it, on a free
  // one (the app's clients take the port from here); false (logged) when neither can be taken.
  bool start();
  void stop();
  bool isListening() const;
  // The port listened on; 0 while not listening, so no caller sends its token to whoever holds
  // the configured port.
  quint16 port() const;
  // The accepted connections whose request has not come whole yet: no worker serves them before
  // it has (or before their read limit cuts them), so slow clients delay no one.
  int connectionsWaitingForTheirRequest() const;

  // A request may carry a nonce (LoopbackProof); the reply then carries its proof.

  // The value of the `Authorization: Bearer` header a request must carry; new at every launch
  // and never written anywhere.
  QByteArray token() const { return token_; }

 private:
  struct Listener;

  std::shared_ptr<NativeActionDispatcher> dispatcher_;
  Options options_;
  QByteArray token_;
  quint16 port_ = 0;
  std::shared_ptr<Listener> listener_;
};
