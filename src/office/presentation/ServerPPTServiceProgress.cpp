#include "office/presentation/ServerPPTService.h"

#include "api/ServiceRequest.h"
#include "chat/small/SSEReplyStream.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "office/presentation/DeckPage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

#include <algorithm>

void ServerPPTService::watchTask(const QString& taskId, const std::optional<QUuid>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (watchers_.contains(taskId)) return;
  // The stream's own stall limit ends a silent stream; the transfer has no time-out of its own.
  const auto request = taskRequest(taskId, QStringLiteral("/events"), std::chrono::seconds(0));
  if (!request) return;
  const Ticket own = ticket();
  QNetworkReply* reply = env_.session.get(*request);
  // The reason of an ending only goes to the log; the status plays no part in it.
  const QString closed = QStringLiteral("stream closed");
  const auto current = [own](const ServerPPTService& service) { return service.stillCurrent(own); };
  auto* watcher = new SSEReplyStream(
      reply,
      SSEReplyTexts{.overflow = QStringLiteral("事件行超出 10 MB 上限"),
                    .stalled = QStringLiteral("请求超时"),
                    .httpError = [closed](int, const QString&) { return closed; }},
      SSEReplyStream::Handlers{
          .onEvent = guarded(this, current,
                             [this, taskId, sessionId](const QJsonObject& event) {
                               quickFailures_.remove(taskId);
                               handleEvent(event, taskId, sessionId);
                             }),
          .onEnd = guarded(this, current,
                           [this, taskId, sessionId, closed](const SSEReplyEnd& end) {
                             handleStreamEnd(
                                 taskId, sessionId,
                                 end.kind == SSEReplyEnd::Kind::completed ? closed : end.text);
                           })},
      env_.progressStallLimit);
  watchers_.insert(taskId, watcher);
  log(QStringLiteral("订阅进度 ") + taskId);
}

void ServerPPTService::stopWatching(const QString& taskId) {
  const QPointer<SSEReplyStream> watcher = watchers_.take(taskId);
  if (watcher) watcher->cancel();
}

void ServerPPTService::handleEvent(const QJsonObject& event, const QString& taskId,
                                   const std::optional<QUuid>& sessionId) {
  const QString type = JsonRead::stringOr(event, QStringLiteral("type"));
  if (type == QLatin1String("state")) {
    const auto object = JsonRead::object(event, QStringLiteral("task"));
    if (const auto task = object ? ServerPPTTask::fromJson(*object) : std::nullopt)
      applyStateEvent(*task, sessionId);
  } else if (type == QLatin1String("progress")) {
    setRunningMessage(JsonRead::stringOr(event, QStringLiteral("msg")));
    const std::optional<double> pct = JsonRead::number(event, QStringLiteral("pct"));
    updateProgress(taskId, pct ? qint64(*pct) : 0);
  } else if (type == QLatin1String("queue")) {
    applyQueueEvent(event.value(QStringLiteral("position")));
  } else if (type == QLatin1String("done")) {
    settle(taskId, JsonRead::stringOr(event, QStringLiteral("status")), sessionId);
  }
}

void ServerPPTService::applyStateEvent(const ServerPPTTask& task,
                                       const std::optional<QUuid>& sessionId) {
  upsertTask(task);
  if (ServerPPTTask::isRunning(task.status)) {
    setRunning(task);
    setSubmitting(false);
    updateProgress(task.taskId, task.progress);
  } else if (ServerPPTTask::isTerminal(task.status)) {
    settle(task.taskId, task.status, sessionId);
  }
}

void ServerPPTService::applyQueueEvent(const QJsonValue& position) {
  if (position.isNull()) {
    setQueuePosition(std::nullopt);
    return;
  }
  if (!position.isDouble()) return;
  const qint64 ahead = qint64(position.toDouble());
  setQueuePosition(ahead);
  setRunningMessage(ahead <= 0 ? QStringLiteral("即将开始…")
                               : QStringLiteral("排队中，前面还有 ") + QString::number(ahead) +
                                     QStringLiteral(" 个"));
}

void ServerPPTService::updateProgress(const QString& taskId, qint64 percent) {
  if (progressTaskId_ != taskId) {
    progressTaskId_ = taskId;
    setProgressPct(0);
  }
  setProgressPct(std::max(progressPct(), percent));
}

void ServerPPTService::upsertTask(const ServerPPTTask& task) {
  QList<ServerPPTTask> list = tasks();
  const auto found = std::find_if(list.begin(), list.end(), [&](const ServerPPTTask& t) {
    return t.taskId == task.taskId;
  });
  if (found != list.end())
    *found = task;
  else
    list.prepend(task);
  setTasks(list);
}

void ServerPPTService::settle(const QString& taskId, const QString& status,
                              const std::optional<QUuid>& sessionId) {
  stopWatching(taskId);
  if (settled_.contains(taskId)) return;
  settled_.insert(taskId);
  quickFailures_.remove(taskId);
  if (running() && running()->taskId == taskId) setRunning(std::nullopt);
  setSubmitting(false);
  setRunningMessage({});
  setQueuePosition(std::nullopt);
  if (status == QLatin1String("succeeded")) {
    updateProgress(taskId, 100);
    fetchDeck(taskId, sessionId, false);
  } else if (status == QLatin1String("failed")) {
    QString error;
    for (const ServerPPTTask& task : tasks())
      if (task.taskId == taskId) error = task.error;
    setLastError(error.isEmpty() ? QStringLiteral("生成失败，请重试") : error);
    log(QStringLiteral("任务失败 ") + taskId + QStringLiteral("：") + lastError());
  } else {
    log(QStringLiteral("任务终态 ") + taskId + QStringLiteral(" status=") + status);
  }
  loadTasks();
}

void ServerPPTService::handleStreamEnd(const QString& taskId, const std::optional<QUuid>& sessionId,
                                       const QString& reason) {
  watchers_.remove(taskId);
  if (settled_.contains(taskId)) return;
  fetchTask(taskId, [this, own = ticket(), taskId, sessionId,
                     reason](std::optional<ServerPPTTask> task) {
    if (!task) {
      setRunning(std::nullopt);
      setRunningMessage({});
      return;
    }
    if (ServerPPTTask::isTerminal(task->status)) {
      upsertTask(*task);
      settle(taskId, task->status, sessionId);
      return;
    }
    // A stream that keeps failing at once is reopened less and less often.
    const int failures = ++quickFailures_[taskId];
    const auto delay = std::min<std::chrono::milliseconds>(
        reconnectDelay * (qint64(1) << std::min(failures - 1, 5)), longestReconnectDelay);
    log(QStringLiteral("进度流中断（") + reason + QStringLiteral("），任务仍在跑，") +
        QString::number(delay.count() / 1000) + QStringLiteral(" 秒后重连 ") + taskId);
    env_.schedule(delay, this, [this, own, taskId, sessionId] {
      // Not for another account's task, nor once the task has ended or was cancelled.
      if (!stillCurrent(own) || settled_.contains(taskId)) return;
      watchTask(taskId, sessionId);
    });
  });
}

void ServerPPTService::resumeRunningTasks() {
  VELTO_EXPECT_MAIN_THREAD();
  for (const ServerPPTTask& task : tasks()) {
    if (!ServerPPTTask::isRunning(task.status)) continue;
    watchTask(task.taskId, PresentationRecords::parseUuid(task.sessionId));
    if (!running()) setRunning(task);
  }
}

void ServerPPTService::fetchDeck(const QString& taskId, const std::optional<QUuid>& sessionId,
                                 bool force) {
  VELTO_EXPECT_MAIN_THREAD();
  PresentationChatSession* chat = chatOwner_ ? chat_ : nullptr;
  if (!force && sessionId && (!chat || chat->openSessionId() != *sessionId)) {
    log(QStringLiteral("任务 ") + taskId + QStringLiteral(" 完成时用户已切走，不抢预览"));
    return;
  }
  const auto request = taskRequest(taskId, QStringLiteral("/deck"), longRequestTimeout,
                                   {{QStringLiteral("manifest"), QStringLiteral("1")}});
  if (!request) {
    setLastError(QStringLiteral("服务地址未配置"));
    return;
  }
  send("GET", *request, {}, [this, taskId, sessionId](const ServiceResponse& response) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString html = decoder.decode(response.body);
    QString reason;
    if (response.transportError)
      reason = *response.transportError;
    else if (response.status != 200 || decoder.hasError() || html.isEmpty())
      reason = QStringLiteral("服务端 ") +
               QString::number(response.status == 0 ? -1 : response.status);
    if (!reason.isEmpty()) {
      log(QStringLiteral("取 deck 失败 ") + taskId + QStringLiteral("：") + reason);
      setLastError(QStringLiteral("取回幻灯片失败：") + reason);
      return;
    }
    deckLoaded(html, response.body.size(), taskId, sessionId);
  });
}

void ServerPPTService::deckLoaded(const QString& html, qint64 bytes, const QString& taskId,
                                  const std::optional<QUuid>& sessionId) {
  std::optional<QUuid> id = sessionId;
  if (!id)
    for (const ServerPPTTask& task : tasks())
      if (task.taskId == taskId) id = PresentationRecords::parseUuid(task.sessionId);
  const QUuid shown = id.value_or(QUuid::createUuid());
  if (chatOwner_ && chat_) chat_->showDeckSession(shown);
  env_.deckPage.loadDeck(html, shown);
  log(QStringLiteral("deck 已载入 ") + taskId + QStringLiteral(" bytes=") + QString::number(bytes));
}
