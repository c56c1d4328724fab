#pragma once

#include "chat/engine/RecentTaskIds.h"
#include "chat/engine/ScheduledTaskOutcome.h"
#include "chat/engine/TaskAgentStream.h"
#include "chat/engine/TaskData.h"
#include "chat/engine/TaskPollDebugLog.h"
#include "chat/engine/TaskRunnerEnvironment.h"
#include "chat/engine/TaskRunnerNeighbours.h"
#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "core/Port.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ScheduledTaskFolderLease;
struct FeishuTask;
struct ScheduledTask;
struct ScreenCaptureResult;

// The task runner: carries out, outside any chat on screen, the work the service hands this
// device: pushed tasks and Feishu messages through the agent (answered in Feishu with a
// placeholder, progress and the answer), screenshots, and the user's scheduled jobs. Every
// step goes to its debug log and to the app log under "TaskPoll".
//
// Lives on the main thread and never blocks it: a run is a chain of completions with
// deadlines. Pushed and Feishu tasks run one at a time in the order their frames came;
// scheduled tasks run side by side, each on its own.
//
// Every run belongs to who was signed in, in which tenant, when its frame came: it takes an
// owner stamp then, and drops its outcome, with a log line, instead of sending anything (a
// result report, a Feishu text or update, a placeholder) once the owner changed or the runner
// was stopped. stop() also cuts the running streams off and forgets the queued tasks.
//
// Pushed and Feishu runs hold no live round of the chat engine and lease no folder, so the
// agent's tool calls of those runs are refused by the engine as calls of a session without a
// live round on this machine; only a scheduled run lends its session's folder while it runs.
class TaskPollingService : public QObject {
  Q_OBJECT

 public:
  explicit TaskPollingService(TaskRunnerEnvironment environment, QObject* parent = nullptr);
  ~TaskPollingService() override;

  // The app's runner; fails loudly before the app made it.
  static TaskPollingService& shared();

  // ---- Neighbours ------------------------------------------------------------------------
  // The areas above the runner that it asks; the app binds each at start-up.
  using AppStatePort = Port<TaskRunnerAppState, NullTaskRunnerAppState>;
  using SessionFoldersPort = Port<TaskRunnerSessionFolders, NullTaskRunnerSessionFolders>;
  using CapabilitiesPort = Port<TaskRunnerCapabilities, NullTaskRunnerCapabilities>;
  AppStatePort& appState() { return appState_; }
  SessionFoldersPort& sessionFolders() { return sessionFolders_; }
  CapabilitiesPort& capabilities() { return capabilities_; }
  QList<PortState> ports() const;

  // A Feishu conversation gained an answer: the session list is out of date.
  Q_SIGNAL void conversationsOutdated();

  // Whether the runner is switched on; the settings window shows queued client tasks as
  // waiting while it is off. Frames are handled whatever its value.
  VELTO_OBSERVABLE(bool, isPolling, setIsPolling, false)

 public:
  // Sign-in and tenant switch / sign-out and quit: sets `isPolling` on the main thread's next
  // turn. stop() also, at once, cancels the running task streams, forgets the queued pushed
  // and Feishu tasks and voids every run begun so far. Main thread.
  void start();
  void stop();

  // Push frames, on the main thread; each returns at once.
  void executeReceivedTask(const QJsonObject& frame);
  void executeFeishuTask(const QJsonObject& frame);
  // A scheduled task of a push frame or of the pending-task backlog.
  void runScheduledTask(const QJsonObject& frame);

  // One line of the debug log and of the app log; an error line starts a log upload.
  void log(const QString& message, bool isError = false);
  // The memory object as a prompt section; empty for none or an empty object.
  static QString memoryBlock(const std::optional<QJsonObject>& memory);
  // Replaces the text of message `messageId`; sends it to `fallbackReceiver` when that fails.
  void updateFeishuMessage(const QString& messageId, const QString& text,
                           const QString& fallbackReceiver);
  void sendFeishuText(const QString& receiver, const QString& text);

  // Pushed and Feishu tasks waiting for their turn (the running one not counted).
  qsizetype queuedTaskCount() const { return serialQueue_.size(); }

 private:
  // Who a run belongs to: the owner stamp of the identity and tenant when its frame came, and
  // how often the runner had been stopped by then.
  struct RunOwner {
    OwnerStamp owner;
    quint64 stops = 0;
  };
  RunOwner currentOwner() const;
  // Whether a run of `owner` may still send or show anything; when not, logs that `what` was
  // dropped (after `prefix`, "[TaskPoll]" or "[Scheduled]").
  bool stillOwns(const RunOwner& owner, const QString& what,
                 const QString& prefix = QStringLiteral("[TaskPoll]"));
  bool owns(const RunOwner& owner) const;

  using Job = std::function<void(std::function<void()> done)>;
  // Runs `job` after the pushed and Feishu tasks before it; it calls `done` when it ends.
  void enqueue(Job job);
  void runNextJob();

  void after(std::chrono::milliseconds delay, std::function<void()> step);
  void showBubble(const QString& message, BubbleColor color, double seconds);
  // Starts a task stream that stop() cancels.
  void runAgentStream(const QJsonObject& body, TaskAgentStream::EventHandler handler,
                      std::function<void()> endHook, TaskAgentStream::Completion completion);
  // A run of the serial queue: events and the outcome reach the runner while it exists, and
  // `done` ends the job whatever became of the runner.
  void runQueuedStream(const QJsonObject& body, TaskAgentStream::EventHandler handler,
                       TaskAgentStream::Completion deliver, std::function<void()> done);
  // Posts the "processing" card to `receiver` and logs its outcome with one of `labels`
  // (sent, failed). `then` runs once: when the card's call answers or its wait is over,
  // whichever comes first; `store` gets the card's id whenever it comes.
  void postPlaceholder(const QString& receiver, const std::pair<QString, QString>& labels,
                       std::function<void(const QString& id)> store, std::function<void()> then);
  // A tool call of a queued run: logged after `label`, and shown to the receiver (when there
  // is one) in the placeholder, or as a new message without one, while `owner` owns the run.
  void showToolProgress(const RunOwner& owner, const QJsonObject& event, const QString& label,
                        const QString& receiver, const std::optional<QString>& placeholderId);
  // The tool name of a "tool_call" event; none for other events.
  static std::optional<QString> toolCallName(const QJsonObject& event);
  // Puts `text` before the user: as an update of the placeholder when one is known, else as
  // a new message. The fallback of a failed update is sent only while `owner` owns the run.
  void deliverToFeishu(const RunOwner& owner, const QString& text,
                       const std::optional<QString>& placeholderId, const QString& receiver);
  void updateFeishuMessage(const RunOwner& owner, const QString& messageId, const QString& text,
                           const QString& fallbackReceiver);
  // Whether the frame's requester is the signed-in user; logs why when not.
  bool requesterIsSignedInUser(const QString& requester, const QString& what);

  // Pushed tasks (TaskPollingServiceReceived.cpp).
  struct PushedRun;
  void routeReceivedTask(const TaskData& task, const RunOwner& owner, std::function<void()> done);
  void sendTaskToAgent(const TaskData& task, const RunOwner& owner, std::function<void()> done);
  void streamPushedTask(const std::shared_ptr<PushedRun>& run);
  void deliverPushedOutcome(const std::shared_ptr<PushedRun>& run,
                            const ScheduledTaskOutcome& outcome);

  // Feishu tasks (TaskPollingServiceFeishu.cpp).
  struct FeishuRun;
  void runFeishuTask(const std::shared_ptr<FeishuRun>& run);
  void fetchFeishuMemory(const std::shared_ptr<FeishuRun>& run);
  void streamFeishuTask(const std::shared_ptr<FeishuRun>& run);
  void deliverFeishuOutcome(const std::shared_ptr<FeishuRun>& run,
                            const ScheduledTaskOutcome& outcome);

  // Screenshot tasks (TaskPollingServiceScreenshot.cpp).
  static bool isScreenshotTask(const TaskData& task);
  void runScreenshotTask(const TaskData& task, const RunOwner& owner);
  QString newScreenshotPath() const;
  void failScreenshot(const TaskData& task);
  void uploadScreenshot(const TaskData& task, const RunOwner& owner,
                        const ScreenCaptureResult& capture, const QByteArray& bytes);
  void onScreenshotUploaded(const TaskData& task, const RunOwner& owner,
                            const std::optional<QString>& sizeText,
                            const std::optional<QString>& imageKey, const QString& error);

  // Scheduled tasks (TaskPollingServiceScheduled.cpp).
  void performScheduledTask(const ScheduledTask& task, const RunOwner& owner);
  // The frame's folder when it is the session's bound folder or lies inside it, else empty.
  QString acceptedScheduledFolder(const ScheduledTask& task);
  void deliverScheduledOutcome(const ScheduledTask& task, const RunOwner& owner,
                               const std::shared_ptr<ScheduledTaskFolderLease>& lease,
                               const ScheduledTaskOutcome& outcome);
  void handleScheduledTaskEvent(const QJsonObject& event);
  void reportTaskResult(qint64 pendingTaskId, bool success, const QString& result,
                        const std::optional<QString>& failureKind);

  TaskRunnerEnvironment env_;
  AppStatePort appState_{"taskRunner.appState"};
  SessionFoldersPort sessionFolders_{"taskRunner.sessionFolders"};
  CapabilitiesPort capabilities_{"taskRunner.capabilities"};
  // The signal above that other areas hear, reported while nothing listens to it.
  Notices notices_{this, "taskRunner", &TaskPollingService::conversationsOutdated};
  TaskPollDebugLog debugLog_;
  // A pushed task id is run once: the ids each account ran, and those waiting in the queue.
  RecentTaskIds recentTaskIds_;
  QSet<QString> queuedTaskIds_;
  QList<Job> serialQueue_;
  bool jobRunning_ = false;
  // Moves at every stop(): runs begun before are void, and the running job's end no longer
  // starts the next one.
  quint64 stops_ = 0;
  // The task streams started and not yet seen ended (a gone one is a null pointer).
  QList<QPointer<TaskAgentStream>> streams_;
};
