#include "office/presentation/ServerPPTService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/small/SSEReplyStream.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "office/presentation/DeckPage.h"
#include "state/FeatureConfigService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

const QString kTasksPath = QStringLiteral("/api/ppt/tasks");

int statusOf(const ServiceResponse& response) {
  return response.status == 0 ? -1 : response.status;
}

QJsonObject bodyObject(const ServiceResponse& response) {
  return JsonRead::parseObject(response.body).value_or(QJsonObject());
}

bool okTrue(const QJsonObject& reply) {
  return JsonRead::boolean(reply, QStringLiteral("ok")) == true;
}

// The failure text of a create or an import.
QString refusalText(const ServiceResponse& response) {
  if (response.transportError) return QStringLiteral("网络错误：") + *response.transportError;
  if (const auto message = JsonRead::string(bodyObject(response), QStringLiteral("message")))
    return *message;
  return QStringLiteral("服务端 ") + QString::number(statusOf(response));
}

std::optional<QUuid> sessionOf(const ServerPPTTask& task) {
  return PresentationRecords::parseUuid(task.sessionId);
}

}  // namespace

ServerPPTService::ServerPPTService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  if (!env_.schedule)
    env_.schedule = [](std::chrono::milliseconds delay, QObject* guard, std::function<void()> step) {
      QTimer::singleShot(delay, guard, std::move(step));
    };
}

ServerPPTService::~ServerPPTService() {
  for (const QPointer<SSEReplyStream>& watcher : std::as_const(watchers_))
    if (watcher) watcher->cancel();
}

void ServerPPTService::log(const QString& message) const {
  AppLogger::shared().log(QStringLiteral("ServerPPT"), message);
}

bool ServerPPTService::isBusy() const {
  return submitting() || (running() && ServerPPTTask::isRunning(running()->status));
}

ServerPPTService::Ticket ServerPPTService::ticket() const {
  return Ticket{generation_, env_.config.ownerStamp()};
}

bool ServerPPTService::stillCurrent(const Ticket& ticket) const {
  return ticket.generation == generation_ && env_.config.ownsWork(ticket.owner);
}

std::optional<QNetworkRequest> ServerPPTService::taskRequest(
    const QString& path, std::chrono::seconds timeout,
    const ServiceURLQuery& query) const {
  const std::optional<QUrl> url = env_.endpoint.restURL(path, query);
  if (!url) return std::nullopt;
  QNetworkRequest request(*url);
  request.setRawHeader("Content-Type", "application/json");
  env_.endpoint.applyCommonHeaders(request);
  request.setRawHeader("X-Client-OS", "macos");
  request.setTransferTimeout(int(std::chrono::milliseconds(timeout).count()));
  return request;
}

std::optional<QNetworkRequest> ServerPPTService::taskRequest(const QString& taskId,
                                                             const QString& tail,
                                                             std::chrono::seconds timeout,
                                                             const ServiceURLQuery& query) const {
  if (taskId.isEmpty() || taskId == QLatin1String(".") || taskId == QLatin1String(".."))
    return std::nullopt;
  return taskRequest(kTasksPath + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(taskId)) + tail,
                     timeout, query);
}

void ServerPPTService::send(const QByteArray& method, const QNetworkRequest& request,
                            const QByteArray& body,
                            std::function<void(const ServiceResponse&)> handle) {
  QNetworkReply* reply = method == "GET"      ? env_.session.get(request)
                         : method == "POST"   ? env_.session.post(request, body)
                                              : env_.session.sendCustomRequest(request, method);
  // A reply of the previous account is dropped with its completion.
  const auto current = [ticket = ticket()](const ServerPPTService& service) {
    return service.stillCurrent(ticket);
  };
  ServiceRequest::whenFinished(reply, guarded(this, current, std::move(handle)));
}

// ---- Creating ------------------------------------------------------------------------------

void ServerPPTService::cancelRunningTasks(const QUuid& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString wanted = PresentationRecords::uuidText(sessionId);
  for (const ServerPPTTask& task : tasks()) {
    if (!ServerPPTTask::isRunning(task.status)) continue;
    const std::optional<QUuid> own = sessionOf(task);
    if ((own ? PresentationRecords::uuidText(*own) : task.sessionId) == wanted)
      cancelTask(task.taskId, sessionId);
  }
}

void ServerPPTService::beginSubmit() {
  setLastError({});
  setRunningMessage(QStringLiteral("正在提交…"));
  setSubmitting(true);
  setProgressPct(0);
  progressTaskId_.reset();
}

void ServerPPTService::submit(const QNetworkRequest& request, const QByteArray& body,
                              const QString& style, const QString& sourceText,
                              const QUuid& sessionId, SubmitCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  QTimer::singleShot(0, this, [this, own = ticket()] {
    if (stillCurrent(own)) beginSubmit();
  });
  send("POST", request, body,
       [this, style, sourceText, sessionId, completion = std::move(completion)](
           const ServiceResponse& response) {
         handleSubmitResponse(response, style, sourceText, sessionId, completion);
       });
}

void ServerPPTService::handleSubmitResponse(const ServiceResponse& response, const QString& style,
                                            const QString& sourceText, const QUuid& sessionId,
                                            SubmitCompletion completion) {
  const QJsonObject reply = bodyObject(response);
  const QString taskId = JsonRead::stringOr(reply, QStringLiteral("task_id"));
  if (response.transportError || response.status != 200 || !okTrue(reply) || taskId.isEmpty()) {
    submitFailed(refusalText(response), std::move(completion));
    return;
  }
  log(QStringLiteral("任务已提交 ") + taskId + QStringLiteral(" style=") + style +
      QStringLiteral(" chars=") + QString::number(sourceText.size()));
  setRunningMessage(QStringLiteral("已排队，等待开始…"));
  setQueuePosition(std::nullopt);
  if (completion) completion(taskId, QString());
  watchTask(taskId, sessionId);
}

void ServerPPTService::submitFailed(const QString& text, SubmitCompletion completion) {
  log(QStringLiteral("提交失败：") + text);
  QTimer::singleShot(0, this, [this, text, completion = std::move(completion)] {
    setLastError(text);
    setSubmitting(false);
    if (!running()) setRunningMessage({});
    if (completion) completion(std::nullopt, text);
  });
}

// ---- List, one task, cancel, import, delete --------------------------------------------------

void ServerPPTService::loadTasks(std::function<void()> completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto request = taskRequest(kTasksPath, requestTimeout, {{QStringLiteral("limit"), QStringLiteral("50")}});
  if (!request) {
    if (completion) completion();
    return;
  }
  send("GET", *request, {}, [this, completion = std::move(completion)](const ServiceResponse& response) {
    const QJsonObject reply = bodyObject(response);
    const std::optional<QJsonArray> list = JsonRead::array(reply, QStringLiteral("tasks"));
    const auto objects = list ? JsonRead::objectList(*list) : std::nullopt;
    if (response.transportError || response.status != 200 || !okTrue(reply) || !objects) {
      log(QStringLiteral("拉取历史失败 code=") + QString::number(statusOf(response)));
      if (completion) completion();
      return;
    }
    QList<ServerPPTTask> read;
    for (const QJsonObject& object : *objects)
      if (const auto task = ServerPPTTask::fromJson(object)) read.append(*task);
    setTasks(read);
    setListLoaded(true);
    if (completion) completion();
  });
}

void ServerPPTService::fetchTask(const QString& taskId,
                                 std::function<void(std::optional<ServerPPTTask>)> completion) {
  const auto request = taskRequest(taskId, {}, requestTimeout);
  if (!request) {
    completion(std::nullopt);
    return;
  }
  send("GET", *request, {}, [completion = std::move(completion)](const ServiceResponse& response) {
    const auto task = JsonRead::object(bodyObject(response), QStringLiteral("task"));
    if (response.transportError || response.status != 200 || !task) {
      completion(std::nullopt);
      return;
    }
    completion(ServerPPTTask::fromJson(*task));
  });
}

void ServerPPTService::cancelTask(const QString& taskId, const std::optional<QUuid>& sessionId,
                                  std::function<void(bool)> completion) {
  VELTO_EXPECT_MAIN_THREAD();
  stopWatching(taskId);
  settled_.insert(taskId);
  if (running() && running()->taskId == taskId) {
    setRunning(std::nullopt);
    setRunningMessage({});
    setSubmitting(false);
  }
  const auto request = taskRequest(taskId, QStringLiteral("/cancel"), requestTimeout);
  if (!request) {
    if (completion) completion(false);
    return;
  }
  send("POST", *request, {},
       [this, taskId, sessionId, completion = std::move(completion)](const ServiceResponse& response) {
         const bool accepted = !response.transportError && response.status == 200;
         if (accepted) {
           log(QStringLiteral("取消 ") + taskId + u' ' +
               JsonRead::string(bodyObject(response), QStringLiteral("outcome"))
                   .value_or(QStringLiteral("ok")));
           loadTasks();
         } else {
           log(QStringLiteral("取消 ") + taskId + QStringLiteral(" 失败 ") +
               QString::number(statusOf(response)));
           settled_.remove(taskId);
           watchTask(taskId, sessionId);
           setLastError(QStringLiteral("停止失败，任务仍在生成"));
         }
         if (completion) completion(accepted);
       });
}

void ServerPPTService::importDeck(const QString& html, const QString& title, const QUuid& sessionId,
                                  const QString& sourceText,
                                  std::function<void(bool, QString)> completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto request = taskRequest(kTasksPath + QStringLiteral("/import"), longRequestTimeout);
  if (!request) {
    completion(false, QStringLiteral("服务地址未配置"));
    return;
  }
  const QByteArray body = QJsonDocument(QJsonObject{
                                            {QStringLiteral("html"), html},
                                            {QStringLiteral("title"), title},
                                            {QStringLiteral("session_id"),
                                             PresentationRecords::uuidText(sessionId)},
                                            {QStringLiteral("source_text"), sourceText}})
                              .toJson(QJsonDocument::Compact);
  const qsizetype bytes = html.toUtf8().size();
  send("POST", *request, body,
       [this, bytes, completion = std::move(completion)](const ServiceResponse& response) {
         const bool ok = !response.transportError && response.status == 200 &&
                         okTrue(bodyObject(response));
         const QString failure = ok ? QString() : refusalText(response);
         log(QStringLiteral("上传到云端 ") +
             (ok ? QStringLiteral("ok") : QStringLiteral("失败：") + failure) +
             QStringLiteral(" bytes=") + QString::number(bytes));
         if (ok) loadTasks();
         completion(ok, failure);
       });
}

void ServerPPTService::deleteTask(const QString& taskId, std::function<void(bool)> completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto request = taskRequest(taskId, {}, requestTimeout);
  if (!request) {
    if (completion) completion(false);
    return;
  }
  stopWatching(taskId);
  send("DELETE", *request, {},
       [this, taskId, completion = std::move(completion)](const ServiceResponse& response) {
         const bool deleted = !response.transportError && response.status == 200;
         if (deleted) {
           QList<ServerPPTTask> list = tasks();
           list.removeIf([&](const ServerPPTTask& task) { return task.taskId == taskId; });
           setTasks(list);
         }
         if (completion) completion(deleted);
       });
}

void ServerPPTService::resetForAccountChange() {
  VELTO_EXPECT_MAIN_THREAD();
  ++generation_;
  for (const QString& taskId : watchers_.keys()) stopWatching(taskId);
  settled_.clear();
  quickFailures_.clear();
  setTasks({});
  setListLoaded(false);
  setRunning(std::nullopt);
  setRunningMessage({});
  setLastError({});
  setSubmitting(false);
  setProgressPct(0);
  setQueuePosition(std::nullopt);
  progressTaskId_.reset();
  const std::optional<FeatureConfig> cached = env_.features.cachedConfig();
  if (cached && FeatureConfigService::isEnabled(FeatureKey::officePptServerGen, *cached))
    loadTasks([this] { resumeRunningTasks(); });
}
