#pragma once

#include "core/OwnerStamp.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class EngineClock;
class LocalToolSetup;
class PushConnection;
class QUrl;
class RoundKeeper;
class ServiceAddresses;
class ShownSessionWrites;
class SignedInIdentity;
class StreamApplier;
class WebSocketChatService;
class WorkOwnership;
struct NativeFolderBinding;
struct SessionFolderAnswer;
struct ToolInvokeFrame;

// The engine's side of the push connection to the chat gateway: the socket, the frames it
// brings (each to its handler or out as a notice) and the agent's tool calls with their
// results, posted back with retries. Part of the engine, on the main thread.
class PushDesk {
 public:
  // What the desk calls of the engine's inside, one slice each.
  struct Core {
    EngineClock& clock;
    WorkOwnership& work;
    ShownSessionWrites& shown;
    SignedInIdentity& identity;
    ServiceAddresses& service;
    LocalToolSetup& tools;
  };

  // `stream` applies the relayed events of a reply and the outcomes of the calls this machine
  // ran.
  PushDesk(WebSocketChatService& engine, const Core& core, RoundKeeper& rounds,
           StreamApplier& stream);

  // What the engine's entry points of the same names ask for (connect, clientCapabilities: their
  // comments say what each does); the desk's own steps are private.
  void connect();
  void disconnect();
  // One frame of the gateway, on the main thread; dropped while signed out.
  void handleMessage(const QString& text);
  // A tool call of the agent: checked, run by the local action dispatcher or the browser
  // bridge off the main thread, and answered once with its reply text. Only while signed in
  // and for a session that has a live round or a scheduled task's lease on this machine.
  void handleToolInvoke(const QJsonObject& frame);
  // What this machine knows of the session's folder (a warn line when it knows nothing).
  SessionFolderAnswer resolveSessionFolder(const QString& sessionId);
  void adoptPushedSessionId(const QString& sessionId);
  void openPushedH5Panel(const QString& url, const QString& title);
  void closePushedH5Panel();
  QStringList clientCapabilities();
  // Asks the service for the scheduled tasks pushed while this device was offline and hands
  // each to the task runner (after every open of the push socket).
  void fetchPendingTasks();

 private:
  // What a push frame started belongs to: the push connection's generation, which moves when
  // the connection is closed, and the owner the frame came for. Work of either kind of past is
  // dropped.
  struct PushWork {
    quint64 generation = 0;
    OwnerStamp owner;
  };
  PushWork pushWork() const;
  bool isCurrentPushWork(const PushWork& work) const;

  PushConnection& pushConnection();
  void handlePushOpened();
  // A drop of the push socket ends the shown session's turn when its request has not started.
  void stopTurnAwaitingPush();
  bool isSignedInForPush() const;

  // Picks the frame's handler by its type; handlers that must not run inside the receive
  // callback are queued on the main thread, in the order their frames came.
  void dispatchPushFrame(const QString& type, const QJsonObject& frame);
  void queuePushStep(std::function<void()> step);
  void dispatchOpenH5(const QJsonObject& frame);
  void dispatchTodoChanged(const QJsonObject& frame);
  bool isTrustedPushedPage(const QUrl& url) const;
  // The side panel's container switch, read once per run.
  bool isSidePanelContainerEnabled();

  bool hasLiveRound(const QString& sessionId) const;
  // The folder a running scheduled task holds for the session (empty: it has none).
  std::optional<QString> taskLeaseFolder(const QString& sessionId) const;
  // `work` is the push connection's and the owner's when the call came: a result is posted
  // only over the same connection and while the identity that got the call is signed in.
  void runBrowserToolCall(const ToolInvokeFrame& call, const QJsonObject& input,
                          const NativeFolderBinding& binding, const PushWork& work);
  void runNativeToolCall(const ToolInvokeFrame& call, const QJsonObject& input,
                         const NativeFolderBinding& binding, const PushWork& work);
  // On the main thread once the reply text is there: tagged, editors re-checked, posted.
  void finishToolCall(const ToolInvokeFrame& call, const NativeFolderBinding& binding,
                      const QString& reply, const PushWork& work);
  // A transport failure or a 5xx answer is tried again after a growing delay, a few times.
  void postToolResult(const QString& requestId, const QString& content, const PushWork& work,
                      int attempt = 0);

  WebSocketChatService& engine_;
  Core core_;
  RoundKeeper& rounds_;
  StreamApplier& stream_;
  PushConnection* connection_ = nullptr;  // a child of the engine, made on first use
  // Moves when the push connection is closed, so that a backlog reply of before is dropped.
  quint64 generation_ = 0;
  // Evaluated once per run, the first time a register frame is built.
  std::optional<bool> officeToolAvailable_;
  std::optional<bool> sidePanelContainerEnabled_;
};
