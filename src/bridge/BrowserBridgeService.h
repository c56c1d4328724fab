#pragma once

#include "chat/engine/BrowserBridge.h"
#include "core/ObservableField.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class BridgeIOQueue;
class SettingsStore;
struct BridgeConnection;
struct BridgeListener;

// The browser's binding to one chat session.
struct BrowserBridgeBinding {
  QString bridgeID;   // "br_" and 16 upper-case hexadecimal digits
  QString sessionID;  // the chat session
  QDateTime expiresAt;
  bool operator==(const BrowserBridgeBinding&) const = default;
};

// A failure of the bridge's own operations (start, listening, manifests, extension ids), in
// the domain "BrowserBridge" (codes 1 host program missing, 2 socket path too long, 3 malformed
// extension id) or the system's (code 0 here, the errno in the text).
struct BrowserBridgeFailure {
  int code = 0;
  QString description;
};

// What the bridge needs from its surroundings; tests give their own.
struct BrowserBridgeOptions {
  SettingsStore& settings;
  // The listening socket's path (the one velto-bridge-host connects to by default).
  QString socketPath;
  // The velto-bridge-host program the manifests name; empty or missing: no host.
  QString hostProgram;
  // The home folder under which the browsers keep their data folders.
  QString home;
  QString defaultExtensionID;
  // The build's list of allowed ids, replacing the default id (none: not set).
  std::optional<QStringList> bundledExtensionIDs;
  QString appVersion;
  std::chrono::milliseconds commandTimeout{std::chrono::seconds(45)};
  std::chrono::milliseconds healthInterval{std::chrono::seconds(30)};
  // The uid of an accepted peer (none: unknown); by default its SO_PEERCRED.
  std::function<std::optional<uid_t>(int fd)> peerUid;
  // Where the bridge's log lines go; by default the app log with the tag "BrowserBridge".
  std::function<void(const QString& message)> log;
};

// The app's end of the browser extension's bridge: a unix-socket server that the
// native-messaging host connects to, the protocol spoken over it (handshake, the browser's
// binding to one chat session, the agent's commands with their results and time-outs, the
// takeover hint), and the native-messaging manifests with the allowed extension ids. A peer of
// another user, or one that this process started (a command in the app's own sandbox), is
// closed as soon as it is accepted (platform/SocketPeer).
//
// Threads: an accept thread per listening socket ("bridge.accept"), a reader per peer
// ("bridge.read"), the serial io queue ("bridge.io") for writes and timers, and one lock over
// the sockets, the binding, the waiting commands and the accept state. Each peer's socket is
// owned by its connection: a queued write reaches the peer it was queued for or nobody, and
// the descriptor closes only after its reader and its writes are done. The published members
// change on the main thread only.
class BrowserBridgeService : public QObject, public BrowserBridge {
  Q_OBJECT
  VELTO_OBSERVABLE(bool, extensionConnected, setExtensionConnected, false)
  VELTO_OBSERVABLE(std::optional<BrowserBridgeBinding>, binding, setBinding, std::nullopt)
  VELTO_OBSERVABLE(std::optional<QString>, lastError, setLastError, std::nullopt)
  VELTO_OBSERVABLE(QStringList, effectiveActions, setEffectiveActions, {})
  VELTO_OBSERVABLE(QStringList, extensionIDs, setExtensionIDsPublished, {})
  VELTO_OBSERVABLE(std::optional<QString>, takeoverHintSessionID, setTakeoverHintSessionID,
                   std::nullopt)

 public:
  using Binding = BrowserBridgeBinding;
  using BridgeError = BrowserBridge::Error;

  enum class AcceptLoopState { neverStarted, waitingForConnection, handlingConnection, exited };
  enum class SocketState { listening, neverStarted, fileMissing, takenOver, pathChanged };
  enum class TakeoverOutcome {
    surfaced,
    noSession,
    extensionNotConnected,
    alreadyBoundHere,
    boundElsewhere
  };
  // The names of socketStateName and takeoverOutcomeName are the enumerators' own.
  Q_ENUM(SocketState)
  Q_ENUM(TakeoverOutcome)

  // The result of setExtensionIDs: the list as stored (trimmed, lower-cased, blanks
  // dropped; empty when refused) and the failure, if any.
  struct IDsSaved {
    QStringList stored;
    std::optional<BrowserBridgeFailure> failure;
  };

  // The protocol's version and the actions the app knows, in its order.
  static constexpr int protocolVersion = 1;
  static const QStringList& knownActions();
  // A body of a "cmd" frame may hold at most this many bytes: a browser's limit for one
  // message from its host.
  static constexpr qsizetype maxCommandBytes = 1024 * 1024;
  // The manifest's file name and host name.
  static const QString& manifestFileName();
  // The folders the manifests go to under `home`: each Chromium-family browser's whose data
  // folder exists there.
  static QStringList manifestDirectoriesUnder(const QString& home);

  explicit BrowserBridgeService(BrowserBridgeOptions options, QObject* parent = nullptr);
  // Stops the threads and fails the commands still waiting with notConnected.
  ~BrowserBridgeService() override;

  // ---- Socket and frames ----------------------------------------------------------------
  // The launch entry: the private support folder, the manifests, the listening socket, the
  // health timer. Failures show in lastError and the log.
  void start();
  const QString& socketPath() const { return options_.socketPath; }
  // Opens the listening socket at socketPath() and starts its accept thread.
  std::optional<BrowserBridgeFailure> listen();
  // Writes `message` as one frame to the current peer through the io queue; nothing without
  // a peer.
  void sendJSON(const QJsonObject& message);
  // One health probe: repairs a listener whose file vanished, restarts an accept thread that
  // ended (the timer runs it every healthInterval).
  void ensureListening();
  SocketState probeSocketState() const;
  static QString socketStateName(SocketState state);

  // ---- Protocol --------------------------------------------------------------------------
  void bind(const QString& sessionID, const QString& label, double lifetimeSeconds);
  void unbind(const QString& reason);
  void perform(const QString& action, const QJsonObject& params, const QString& sessionId,
               Completion completion) override;
  TakeoverOutcome requestTakeover(const std::optional<QString>& sessionID, const QString& reason);
  void noteModelOpenedBrowser(const QString& applicationName,
                              const std::optional<QString>& sessionID);
  // Main thread.
  void clearTakeoverHint();
  static QString takeoverOutcomeName(TakeoverOutcome outcome);
  static QString takeoverMessage(TakeoverOutcome outcome);
  static bool looksLikeBrowser(const QString& applicationName);
  void handleMessage(const QJsonObject& message);
  void failAllPending(const BridgeError& error);
  // The browser headers of a chat request of `sessionID`, read under the lock.
  QList<std::pair<QByteArray, QByteArray>> sessionBrowserHeaders(
      const std::optional<QString>& sessionID) const override;

  // ---- Manifests and extension ids -------------------------------------------------------
  std::optional<BrowserBridgeFailure> installManifests();
  void removeManifests();
  QStringList manifestDirectories() const;
  QStringList allowedOrigins() const;
  std::optional<QString> hostExecutablePath() const;
  QStringList configuredExtensionIDs() const;
  // `ids` trimmed and lower-cased, without blanks and without what setExtensionIDs refuses
  // (each logged and counted in `dropped`).
  QStringList checkedExtensionIDs(const QStringList& ids, qsizetype* dropped) const;
  const QString& defaultExtensionID() const { return options_.defaultExtensionID; }
  IDsSaved setExtensionIDs(const QStringList& ids);

 private:
  struct SocketIdentity {
    QString path;
    dev_t dev = 0;
    ino_t ino = 0;
  };

  void log(const QString& message) const;
  void onMain(std::function<void()> step);
  void startHealthTimer();
  void armHealthTimerLocked();
  void startAcceptThread(const std::shared_ptr<BridgeListener>& listener);
  void acceptLoop(const std::shared_ptr<BridgeListener>& listener);
  void readLoop(const std::shared_ptr<BridgeConnection>& connection);
  void spawn(const char* name, std::function<void()> body);
  bool acceptLoopStuck(AcceptLoopState probed);
  // The peer's own messages: a handshake is answered to, or ends, the connection it came on.
  void handleMessage(const QJsonObject& message, const std::shared_ptr<BridgeConnection>& from);
  void handleHello(const QJsonObject& message, const std::shared_ptr<BridgeConnection>& from);
  void sendTo(std::shared_ptr<BridgeConnection> connection, const QJsonObject& message);
  static void shutDownConnection(const std::shared_ptr<BridgeConnection>& connection);
  void handleResult(const QJsonObject& message);
  void timeOutRequest(const QString& requestID);
  void expire(const QString& bridgeID);
  std::shared_ptr<BridgeConnection> currentConnection() const;

  BrowserBridgeOptions options_;
  std::unique_ptr<BridgeIOQueue> ioQueue_;
  std::atomic<bool> stopping_{false};

  // stateLock_ guards everything below it.
  mutable std::mutex stateLock_;
  std::shared_ptr<BridgeListener> listener_;
  std::shared_ptr<BridgeConnection> client_;
  std::optional<Binding> lockedBinding_;
  AcceptLoopState lockedAcceptLoop_ = AcceptLoopState::neverStarted;
  std::optional<SocketIdentity> boundSocketIdentity_;
  std::uint64_t expiryTimer_ = 0;
  std::uint64_t healthTimer_ = 0;
  std::map<QString, Completion> pending_;
  std::optional<AcceptLoopState> lastProbedAcceptState_;
  // The threads started so far, joined at destruction (finished ones as new ones start).
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};
