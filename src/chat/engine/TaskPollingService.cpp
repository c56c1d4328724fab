#include "chat/engine/TaskPollingService.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/StreamCharacters.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedInstance.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QTimer>

TaskPollingService::TaskPollingService(TaskRunnerEnvironment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      debugLog_(env_.logFolder, env_.clock, AppLogger::appLogTrimSize),
      recentTaskIds_(env_.settings) {}

TaskPollingService::~TaskPollingService() = default;

TaskPollingService& TaskPollingService::shared() {
  return SharedInstance<TaskPollingService>::installed("TaskPollingService");
}

void TaskPollingService::start() {
  QMetaObject::invokeMethod(
      this, [this] { setIsPolling(true); }, Qt::QueuedConnection);
}

void TaskPollingService::stop() {
  VELTO_EXPECT_MAIN_THREAD();
  // First void what runs, so that a cancelled stream's outcome, delivered right below, and
  // every later step of a run begun before are dropped.
  ++stops_;
  const qsizetype queued = serialQueue_.size();
  serialQueue_.clear();
  queuedTaskIds_.clear();
  jobRunning_ = false;
  qsizetype cancelled = 0;
  for (const QPointer<TaskAgentStream>& stream : std::exchange(streams_, {}))
    if (stream && stream->cancel()) ++cancelled;
  if (queued > 0 || cancelled > 0)
    log(QStringLiteral(
            "[TaskPoll] ⏹ 任务运行已停止：取消 %1 个进行中的任务，丢弃 %2 "
            "个排队任务")
            .arg(cancelled)
            .arg(queued));
  QMetaObject::invokeMethod(
      this, [this] { setIsPolling(false); }, Qt::QueuedConnection);
}

TaskPollingService::RunOwner TaskPollingService::currentOwner() const {
  return {env_.config.ownerStamp(), stops_};
}

bool TaskPollingService::owns(const RunOwner& owner) const {
  return owner.stops == stops_ && env_.config.ownsWork(owner.owner);
}

bool TaskPollingService::stillOwns(const RunOwner& owner, const QString& what,
                                   const QString& prefix) {
  if (owns(owner)) return true;
  log(prefix + QStringLiteral(" ⛔ 已丢弃") + what +
      QStringLiteral("：任务开始后已退出登录、换了用户或团队，或任务运行已停止"));
  return false;
}

void TaskPollingService::log(const QString& message, bool isError) {
  debugLog_.append(message);
  AppLogger::shared().log(QStringLiteral("TaskPoll"), message,
                          isError ? AppLogger::Level::error : AppLogger::Level::info);
}

QString TaskPollingService::memoryBlock(const std::optional<QJsonObject>& memory) {
  if (!memory || memory->isEmpty()) return {};
  return QStringLiteral("## 用户记忆\n") +
         QString::fromUtf8(QJsonDocument(*memory).toJson(QJsonDocument::Indented)).trimmed();
}

void TaskPollingService::updateFeishuMessage(const QString& messageId, const QString& text,
                                             const QString& fallbackReceiver) {
  updateFeishuMessage(currentOwner(), messageId, text, fallbackReceiver);
}

void TaskPollingService::updateFeishuMessage(const RunOwner& owner, const QString& messageId,
                                             const QString& text, const QString& fallbackReceiver) {
  env_.client.updateFeishuMessage(
      messageId, text, guarded(this, [this, owner, text, fallbackReceiver](bool updated) {
        log(QStringLiteral("[TaskPoll] updateFeishuMessage → ") +
            (updated ? QStringLiteral("✓ 已更新") : QStringLiteral("✗ 更新失败，降级发新消息")));
        if (updated) return;
        if (!stillOwns(owner, QStringLiteral("飞书降级消息"))) return;
        env_.client.sendFeishuText(fallbackReceiver, text, guarded(this, [this](bool sent) {
                                     log(QStringLiteral("[TaskPoll] sendFeishuText(fallback) → ") +
                                         (sent ? QStringLiteral("✓") : QStringLiteral("✗")));
                                   }));
      }));
}

void TaskPollingService::sendFeishuText(const QString& receiver, const QString& text) {
  env_.client.sendFeishuText(receiver, text, [self = QPointer(this)](bool sent) {
    if (self)
      self->log(QStringLiteral("[TaskPoll] sendFeishuText → ") +
                (sent ? QStringLiteral("✓ 飞书发送成功") : QStringLiteral("✗ 飞书发送失败")));
  });
}

void TaskPollingService::deliverToFeishu(const RunOwner& owner, const QString& text,
                                         const std::optional<QString>& placeholderId,
                                         const QString& receiver) {
  if (placeholderId)
    updateFeishuMessage(owner, *placeholderId, text, receiver);
  else
    sendFeishuText(receiver, text);
}

bool TaskPollingService::requesterIsSignedInUser(const QString& requester, const QString& what) {
  const std::optional<QString> signedIn = env_.config.userUnionId();
  if (signedIn && !signedIn->isEmpty() && requester == *signedIn) return true;
  log(QStringLiteral("[TaskPoll] ⛔ 拒绝%1：请求者 %2 不是本机登录用户")
          .arg(what, requester.isEmpty() ? QStringLiteral("(EMPTY)") : requester),
      true);
  return false;
}

void TaskPollingService::enqueue(Job job) {
  VELTO_EXPECT_MAIN_THREAD();
  serialQueue_.append(std::move(job));
  if (!jobRunning_) runNextJob();
}

void TaskPollingService::runNextJob() {
  if (serialQueue_.isEmpty()) {
    jobRunning_ = false;
    return;
  }
  jobRunning_ = true;
  const Job job = serialQueue_.takeFirst();
  // The next job starts on a later turn of the main thread, so a job that ends at once does
  // not nest the next one inside its own call. A job that ends after a stop() starts nothing:
  // the stop ended its turn, and the queue may have begun anew since.
  const quint64 stops = stops_;
  job(guarded(
      this, [stops](const TaskPollingService& service) { return service.stops_ == stops; },
      [this, stops] {
        QMetaObject::invokeMethod(
            this,
            [this, stops] {
              if (stops_ == stops) runNextJob();
            },
            Qt::QueuedConnection);
      }));
}

void TaskPollingService::after(std::chrono::milliseconds delay, std::function<void()> step) {
  const auto guarded = [self = QPointer(this), step = std::move(step)] {
    if (self) step();
  };
  if (env_.schedule)
    env_.schedule(delay, guarded);
  else
    QTimer::singleShot(delay, this, guarded);
}

void TaskPollingService::showBubble(const QString& message, BubbleColor color, double seconds) {
  appState_->showBubble(message, color, seconds);
}

QList<PortState> TaskPollingService::ports() const {
  return {appState_.state(), sessionFolders_.state(), capabilities_.state()};
}

void TaskPollingService::runAgentStream(const QJsonObject& body,
                                        TaskAgentStream::EventHandler handler,
                                        std::function<void()> endHook,
                                        TaskAgentStream::Completion completion) {
  streams_.removeAll(QPointer<TaskAgentStream>());
  const QPointer<TaskAgentStream> stream =
      TaskAgentStream::start({.endpoint = env_.client,
                              .session = env_.client.session(),
                              .schedule = env_.schedule,
                              .logError =
                                  [self = QPointer(this)](const QString& message) {
                                    if (self) self->log(message, true);
                                  }},
                             body, std::move(handler), std::move(endHook), std::move(completion));
  if (stream) streams_.append(stream);
}

void TaskPollingService::runQueuedStream(const QJsonObject& body,
                                         TaskAgentStream::EventHandler handler,
                                         TaskAgentStream::Completion deliver,
                                         std::function<void()> done) {
  runAgentStream(
      body,
      [self = QPointer(this), handler](const QJsonObject& event) {
        if (self) handler(event);
      },
      {},
      [self = QPointer(this), deliver, done](const ScheduledTaskOutcome& outcome) {
        if (self) deliver(outcome);
        done();
      });
}

void TaskPollingService::postPlaceholder(const QString& receiver,
                                         const std::pair<QString, QString>& labels,
                                         std::function<void(const QString& id)> store,
                                         std::function<void()> then) {
  const auto waitOver = std::make_shared<bool>(false);
  const auto goOn = [waitOver, then] {
    if (!std::exchange(*waitOver, true)) then();
  };
  env_.client.sendFeishuCard(
      receiver, QStringLiteral("⏳ AI 正在处理，请稍候…"),
      guarded(this,
              [this, labels, store, goOn](bool sent, const std::optional<QString>& messageId) {
                if (messageId) store(*messageId);
                log((sent ? labels.first : labels.second) + QStringLiteral(" messageId=") +
                    (messageId ? StreamCharacters::first(*messageId, 12) : QStringLiteral("nil")));
                goOn();
              }));
  after(ChatEngineTimings::taskPlaceholderWait, goOn);
}

std::optional<QString> TaskPollingService::toolCallName(const QJsonObject& event) {
  if (JsonRead::stringOr(event, QStringLiteral("type")) != QLatin1String("tool_call"))
    return std::nullopt;
  return JsonRead::string(event, QStringLiteral("tool_name"));
}

void TaskPollingService::showToolProgress(const RunOwner& owner, const QJsonObject& event,
                                          const QString& label, const QString& receiver,
                                          const std::optional<QString>& placeholderId) {
  const std::optional<QString> tool = toolCallName(event);
  if (!tool) return;
  log(label + *tool);
  if (receiver.isEmpty() || !stillOwns(owner, QStringLiteral("工具进度 ") + *tool)) return;
  deliverToFeishu(owner, QStringLiteral("⚙️ 正在执行：") + *tool + QStringLiteral("…"),
                  placeholderId, receiver);
}
