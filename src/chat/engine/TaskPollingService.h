#pragma once

#include "chat/engine/ScheduledTaskOutcome.h"
#include "chat/engine/TaskAgentStream.h"
#include "chat/engine/TaskData.h"
#include "chat/engine/TaskPollDebugLog.h"
#include "chat/engine/TaskRunnerEnvironment.h"
#include "chat/engine/TaskRunnerHooks.h"
#include "core/ObservableField.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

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
class TaskPollingService : public QObject {
  Q_OBJECT

 public:
  explicit TaskPollingService(TaskRunnerEnvironment environment, QObject* parent = nullptr);
  ~TaskPollingService() override;

  // The app's runner; fails loudly before the app made it.
  static TaskPollingService& shared();

  TaskRunnerHooks& hooks() { return hooks_; }

  // Whether the runner is switched on; the settings window shows queued client tasks as
  // waiting while it is off. Frames are handled whatever its value.
  VELTO_OBSERVABLE(bool, isPolling, setIsPolling, false)

 public:
  // Sign-in and tenant switch / sign-out and quit: sets `isPolling` on the main thread's next
  // turn.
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
  using Job = std::function<void(std::function<void()> done)>;
  // Runs `job` after the pushed and Feishu tasks before it; it calls `done` when it ends.
  void enqueue(Job job);
  void runNextJob();

  void after(std::chrono::milliseconds delay, std::function<void()> step);
  void showBubble(const QString& message, BubbleColor color, double seconds);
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
  // is one) in the placeholder, or as a new message without one.
  void showToolProgress(const QJsonObject& event, const QString& label, const QString& receiver,
                        const std::optional<QString>& placeholderId);
  // The tool name of a "tool_call" event; none for other events.
  static std::optional<QString> toolCallName(const QJsonObject& event);
  // Puts `text` before the user: as an update of the placeholder when one is known, else as
  // a new message.
  void deliverToFeishu(const QString& text, const std::optional<QString>& placeholderId,
                       const QString& receiver);
  // Whether the frame's requester is the signed-in user; logs why when not.
  bool requesterIsSignedInUser(const QString& requester, const QString& what);

  // Pushed tasks (TaskPollingServiceReceived.cpp).
  struct PushedRun;
  void routeReceivedTask(const TaskData& task, std::function<void()> done);
  void sendTaskToAgent(const TaskData& task, std::function<void()> done);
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
  void runScreenshotTask(const TaskData& task);
  QString newScreenshotPath() const;
  void failScreenshot(const TaskData& task);
  void uploadScreenshot(const TaskData& task, const ScreenCaptureResult& capture,
                        const QByteArray& bytes);
  void onScreenshotUploaded(const TaskData& task, const std::optional<QString>& sizeText,
                            const std::optional<QString>& imageKey, const QString& error);

  // Scheduled tasks (TaskPollingServiceScheduled.cpp).
  void performScheduledTask(const ScheduledTask& task);
  // The frame's folder when it is the session's bound folder or lies inside it, else empty.
  QString acceptedScheduledFolder(const ScheduledTask& task);
  void deliverScheduledOutcome(const ScheduledTask& task, const ScheduledTaskOutcome& outcome);
  void handleScheduledTaskEvent(const QJsonObject& event);
  void reportTaskResult(qint64 pendingTaskId, bool success, const QString& result,
                        const std::optional<QString>& failureKind);

  TaskRunnerEnvironment env_;
  TaskRunnerHooks hooks_;
  TaskPollDebugLog debugLog_;
  QList<Job> serialQueue_;
  bool jobRunning_ = false;
};
