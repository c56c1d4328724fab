#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one-shot HTTP listener that the browser is sent back to after a Feishu authorisation:
// `GET /oauth/callback?code=...&state=...` on the loopback interface (127.0.0.1 and ::1, so that
// "localhost" reaches it whichever the browser picks). A callback with a code and the state
// that the flow sent gets the success page and hands the code (percent-decoded) on; anything
// else gets the failure page and the listener keeps listening.
//
// Served by cpp-httplib on worker threads of its own; the pages are decided there from the
// expected state alone, and each code hops to the main thread before it is handed on. Main
// thread otherwise.
class OAuthCallbackServer : public QObject {
  Q_OBJECT

 public:
  static constexpr quint16 defaultPort = 33888;
  static inline const QString callbackPath = QStringLiteral("/oauth/callback");

  // Called on the main thread with each accepted code, while the listener runs.
  using CodeHandler = std::function<void(const QString& code)>;

  // `port` 0 takes a free port (the same one on both addresses); for tests.
  explicit OAuthCallbackServer(quint16 port = defaultPort, QObject* parent = nullptr);
  // Stops listening.
  ~OAuthCallbackServer() override;

  // Stops an earlier run, then listens for callbacks that carry `expectedState`. True when
  // listening; false when the port cannot be taken on either loopback address (an address
  // the machine does not have is left out).
  bool start(const QString& expectedState, CodeHandler onCodeReceived);
  // Closes the listening sockets at once; no code is handed on afterwards. The worker threads
  // finish their connections and are joined off the main thread.
  void stop();

  bool isListening() const { return !listeners_.empty(); }
  // The port asked for, or the one taken when that was 0 and the listener runs.
  quint16 port() const { return port_; }

 private:
  struct Listener;

  // Runs on the main thread for a code that a worker accepted during run `run`.
  void deliver(quint64 run, const QString& code);

  quint16 requestedPort_;
  quint16 port_;
  // Each start begins a new run; a code accepted during an earlier one is dropped.
  quint64 run_ = 0;
  CodeHandler onCodeReceived_;
  std::vector<std::shared_ptr<Listener>> listeners_;
};
