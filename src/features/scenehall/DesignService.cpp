#include "features/scenehall/DesignService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "features/scenehall/DesignCapabilityCache.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

const QString kDesign = QStringLiteral("Design");
const QString kHistory = QStringLiteral("DesignHistory");

void logDesign(const QString& tag, const QString& message,
               AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(tag, message, level);
}

void logEarlierOwner(const QString& what) {
  logDesign(kDesign, what + QStringLiteral("：发出后账号或租户已换，丢弃"));
}

QString orNil(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("nil");
}

// A list of texts, kept only when it is a non-empty list of nothing but texts.
std::optional<QStringList> textList(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isArray() || value.toArray().isEmpty()) return std::nullopt;
  QStringList texts;
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isString()) return std::nullopt;
    texts.append(entry.toString());
  }
  return texts;
}

// The "data" object of a successful envelope whose lists of records hold only objects.
std::optional<QJsonObject> envelopeData(const ServiceResponse& response) {
  if (response.transportError || response.body.isEmpty()) return std::nullopt;
  return ServiceRequest::successData(response);
}

std::optional<QList<QJsonObject>> objectList(const QJsonObject& data, const QString& key) {
  return JsonRead::objectList(data.value(key));
}

}  // namespace

DesignService::DesignService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                             const ConfigManager& config, SettingsStore& settings,
                             const Clock& clock, std::chrono::milliseconds pollInterval,
                             QObject* parent)
    : DesignHistorySource(parent),
      endpoint_(endpoint),
      session_(session),
      config_(config),
      settings_(settings),
      clock_(clock) {
  pollTimer_.setInterval(pollInterval);
  connect(&pollTimer_, &QTimer::timeout, this, &DesignService::pollTaskStatus);
  QMetaObject::invokeMethod(this, &DesignService::resumeRunningTask, Qt::QueuedConnection);
}

// ---- Capabilities ---------------------------------------------------------------------------

std::function<void(const DesignService::CapabilityAnswer&)> DesignService::capabilitiesReceiver() {
  return guarded(this, [this, tenant = config_.tenantCode().value_or(QString()),
                        owner = config_.ownerStamp()](const CapabilityAnswer& answer) {
    QMetaObject::invokeMethod(
        this, [this, answer, tenant, owner] { receiveCapabilities(answer, tenant, owner); },
        Qt::QueuedConnection);
  });
}

void DesignService::receiveCapabilities(const CapabilityAnswer& answer, const QString& tenant,
                                        const OwnerStamp& owner) {
  const QString current = config_.tenantCode().value_or(QString());
  if (tenant != current) {
    logDesign(kDesign, QStringLiteral("能力清单丢弃：响应回来时租户已从 ") + tenant +
                           QStringLiteral(" 切到 ") + current);
    return;
  }
  if (!config_.ownsWork(owner)) return logEarlierOwner(QStringLiteral("能力清单"));
  if (const QString* reason = std::get_if<QString>(&answer)) {
    if (const OptionalCapabilities cached = DesignCapabilityCache::load(settings_, tenant)) {
      setRemoteCapabilities(cached);
      logDesign(kDesign, QStringLiteral("能力清单拉取失败（") + *reason +
                             QStringLiteral("），改用本租户上一次成功的 ") +
                             QString::number(cached->size()) + QStringLiteral(" 条"));
    } else {
      setRemoteCapabilities(std::nullopt);
      logDesign(kDesign,
                QStringLiteral("能力清单拉取失败（") + *reason +
                    QStringLiteral("）且本租户无缓存，中文名只能靠本地表兜底"),
                AppLogger::Level::warn);
    }
    return;
  }
  const DesignCapabilityList& list = std::get<DesignCapabilityList>(answer);
  setRemoteCapabilities(list.capabilities);
  DesignCapabilityCache::save(settings_, list.capabilities, tenant);
  if (list.toolCount != list.capabilities.size())
    logDesign(kDesign, QStringLiteral("能力清单：服务端下发 ") + QString::number(list.toolCount) +
                           QStringLiteral(" 条，本地表只认得 ") +
                           QString::number(list.capabilities.size()) + QStringLiteral(" 条"));
}

QString DesignService::capabilityDisplayName(const QString& id) const {
  if (remoteCapabilities())
    for (const DesignCapability& capability : *remoteCapabilities())
      if (capability.id == id) return capability.name;
  for (const DesignCapability& row : DesignCapability::builtinTable())
    if (row.id == id) return row.name;
  return QStringLiteral("设计生成");
}

// ---- History --------------------------------------------------------------------------------

void DesignService::get(const QUrl& url, std::function<void(const ServiceResponse&)> completion) {
  QNetworkRequest request = endpoint_.requestWithCommonHeaders(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  ServiceRequest::get(session_, request, requestTimeout, std::move(completion));
}

std::optional<QUrl> DesignService::historyURL(const QString& type, int size) const {
  return endpoint_.restURL(QStringLiteral("/client/creation/history"),
                           {{QStringLiteral("type"), type},
                            {QStringLiteral("current"), QStringLiteral("1")},
                            {QStringLiteral("size"), QString::number(size)}});
}

std::optional<DesignHistoryItem> DesignService::historyItemFromRecord(
    const QJsonObject& record, const QString& capabilityName) {
  const std::optional<QString> taskId = JsonRead::string(record, QStringLiteral("taskId"));
  const std::optional<QString> capability = JsonRead::string(record, QStringLiteral("capability"));
  const std::optional<QString> output = JsonRead::string(record, QStringLiteral("outputUrl"));
  if (!taskId || !capability || !output || output->isEmpty()) return std::nullopt;
  return DesignHistoryItem{*taskId, capabilityName, *output,
                           textList(record, QStringLiteral("outputUrls")),
                           JsonRead::string(record, QStringLiteral("thumbnailUrl"))};
}

void DesignService::setHistoryItems(const QList<DesignHistoryItem>& items) {
  if (items == historyItems_) return;
  historyItems_ = items;
  Q_EMIT historyItemsChanged();
}

void DesignService::loadHistory(std::function<void()> applied) {
  const std::optional<QUrl> url = historyURL(QStringLiteral("all"), 30);
  if (!url) return;
  if (applied) historyWaiters_.append(std::move(applied));
  QNetworkRequest probe;
  endpoint_.applyCommonHeaders(probe);
  const QByteArray tenantHeader = probe.rawHeader("User-Tenant-Code");
  logDesign(kHistory,
            QStringLiteral("→请求 tenantHdr=") +
                (tenantHeader.isEmpty() ? QStringLiteral("nil") : QString::fromUtf8(tenantHeader)) +
                QStringLiteral(" cfgTenant=") + orNil(config_.tenantCode()));
  // A newer request replaces the one in flight: the older answer is not applied.
  const quint64 seq = ++historySeq_;
  const auto latest = [seq](const DesignService& service) { return seq == service.historySeq_; };
  get(*url,
      guarded(this, latest, [this, owner = config_.ownerStamp()](const ServiceResponse& response) {
        if (!config_.ownsWork(owner)) return logEarlierOwner(QStringLiteral("生成记录"));
        applyHistory(response);
      }));
}

void DesignService::applyHistory(const ServiceResponse& response) {
  const std::optional<QJsonObject> data = envelopeData(response);
  const std::optional<QList<QJsonObject>> records =
      data ? objectList(*data, QStringLiteral("records")) : std::nullopt;
  if (!records) {
    QString error = QStringLiteral("nil");
    if (response.transportError)
      error = *response.transportError;
    else if (!response.body.isEmpty() && !JsonRead::parseObject(response.body))
      error = QStringLiteral("响应不是 JSON 对象");
    logDesign(kHistory, QStringLiteral("←响应解析失败 err=") + error, AppLogger::Level::error);
    return;
  }
  const QJsonValue total = data->value(QStringLiteral("total"));
  const std::optional<QString> firstId =
      records->isEmpty() ? std::nullopt
                         : JsonRead::string(records->constFirst(), QStringLiteral("taskId"));
  logDesign(kHistory,
            QStringLiteral("←响应 count=") + QString::number(records->size()) +
                QStringLiteral(" total=") +
                (total.isUndefined() ? QStringLiteral("?") : total.toVariant().toString()) +
                QStringLiteral(" firstId=") + orNil(firstId));
  QList<DesignHistoryItem> items;
  for (const QJsonObject& record : *records) {
    const QString capability = JsonRead::stringOr(record, QStringLiteral("capability"));
    if (std::optional<DesignHistoryItem> item =
            historyItemFromRecord(record, capabilityDisplayName(capability)))
      items.append(*item);
  }
  setHistoryItems(items);
  const QList<std::function<void()>> waiters = std::exchange(historyWaiters_, {});
  for (const std::function<void()>& waiter : waiters) waiter();
}

QString DesignService::pathWithoutQuery(const QString& url) {
  const qsizetype mark = url.indexOf(u'?');
  return mark < 0 ? url : url.left(mark);
}

std::optional<std::pair<QString, int>> DesignService::locateResult(const QString& url) const {
  const QString key = pathWithoutQuery(url);
  if (key.isEmpty()) return std::nullopt;
  for (const DesignHistoryItem& item : historyItems_) {
    if (item.outputUrls)
      for (int index = 0; index < item.outputUrls->size(); ++index)
        if (pathWithoutQuery(item.outputUrls->at(index)) == key) return std::pair(item.id, index);
    if (pathWithoutQuery(item.outputUrl) == key) return std::pair(item.id, 0);
  }
  return std::nullopt;
}

// ---- The running task -----------------------------------------------------------------------

DesignService::TaskState DesignService::taskState(const std::optional<QString>& status) {
  const QString text = status.value_or(QStringLiteral("queued"));
  if (text == QLatin1String("done") || text == QLatin1String("succeeded"))
    return TaskState::completed;
  if (text == QLatin1String("failed") || text == QLatin1String("expired") ||
      text == QLatin1String("cancelled"))
    return TaskState::failed;
  if (text == QLatin1String("processing") || text == QLatin1String("running"))
    return TaskState::processing;
  return TaskState::pending;
}

void DesignService::resumeRunningTask() {
  const std::optional<QUrl> url = historyURL(QStringLiteral("design"), 10);
  if (!url) return;
  get(*url, guarded(this, [this, owner = config_.ownerStamp()](const ServiceResponse& response) {
    if (!config_.ownsWork(owner)) return logEarlierOwner(QStringLiteral("在跑任务探测"));
    const std::optional<QJsonObject> data = envelopeData(response);
    const std::optional<QList<QJsonObject>> records =
        data ? objectList(*data, QStringLiteral("records")) : std::nullopt;
    if (!records) return;
    for (const QJsonObject& record : *records) {
      const QString status = JsonRead::stringOr(record, QStringLiteral("status"));
      if (status != QLatin1String("queued") && status != QLatin1String("processing") &&
          status != QLatin1String("running"))
        continue;
      // Only the first running record counts, whether or not it can be followed.
      const std::optional<QString> taskId = JsonRead::string(record, QStringLiteral("taskId"));
      const std::optional<QString> capability =
          JsonRead::string(record, QStringLiteral("capability"));
      if (!taskId || !capability) return;
      logDesign(kDesign, QStringLiteral("启动/切租户时发现在跑的创作任务，恢复轮询 taskId=") +
                             *taskId + QStringLiteral(" cap=") + *capability +
                             QStringLiteral(" status=") + status);
      setIsGenerating(true);
      startPolling(*taskId);
      return;
    }
  }));
}

void DesignService::startPolling(const QString& taskId) {
  stopPolling();
  stalledTaskId_.clear();
  setHasStalledTask(false);
  pollingSince_.start();
  polledTaskId_ = taskId;
  pollOwner_ = config_.ownerStamp();
  pollTimer_.start();
}

void DesignService::stopPolling() {
  pollTimer_.stop();
  ++pollGeneration_;
  pollInFlight_.reset();
}

void DesignService::retryStalledTask() {
  if (stalledTaskId_.isEmpty() || !config_.ownsWork(pollOwner_)) return;
  setIsGenerating(true);
  const QString taskId = stalledTaskId_;  // startPolling clears the stalled one
  startPolling(taskId);
}

void DesignService::pollTaskStatus() {
  if (pollingSince_.hasExpired(pollDeadline_.count())) {
    const QString taskId = polledTaskId_;
    stopPolling();
    setIsGenerating(false);
    stalledTaskId_ = taskId;
    setHasStalledTask(true);
    logDesign(kDesign,
              QStringLiteral("任务 ") + taskId + QStringLiteral(" 超时仍未完成，停止轮询，可重试"),
              AppLogger::Level::warn);
    return;
  }
  if (pollInFlight_ == pollGeneration_) return;
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/client/creation/task_status"),
                                                    {{QStringLiteral("taskId"), polledTaskId_}});
  if (!url) return;
  if (!config_.ownsWork(pollOwner_)) {
    stopPolling();
    return logEarlierOwner(QStringLiteral("任务状态轮询"));
  }
  const quint64 generation = pollGeneration_;
  pollInFlight_ = generation;
  const auto samePoll = [generation](const DesignService& service) {
    return generation == service.pollGeneration_;
  };
  get(*url,
      guarded(this, samePoll, [this, taskId = polledTaskId_](const ServiceResponse& response) {
        pollInFlight_.reset();
        if (!config_.ownsWork(pollOwner_)) return logEarlierOwner(QStringLiteral("任务状态"));
        if (const std::optional<QJsonObject> data = envelopeData(response))
          applyTaskStatus(taskId, *data);
      }));
}

void DesignService::applyTaskStatus(const QString& taskId, const QJsonObject& data) {
  const TaskState state = taskState(JsonRead::string(data, QStringLiteral("status")));
  const std::optional<QStringList> outputUrls = textList(data, QStringLiteral("outputUrls"));
  const std::optional<QStringList> thumbnails = textList(data, QStringLiteral("thumbnailUrls"));
  const bool longImage = !JsonRead::stringOr(data, QStringLiteral("longImageUrl")).isEmpty();
  const std::optional<QString> error = JsonRead::string(data, QStringLiteral("errorMessage"));
  if (data.value(QStringLiteral("retrying")).toBool(false))
    logDesign(kDesign, QStringLiteral("任务 ") + taskId + QStringLiteral(" 正在自动重试：") +
                           JsonRead::string(data, QStringLiteral("retryMessage"))
                               .value_or(QStringLiteral("服务端未说明")));
  if (state == TaskState::pending || state == TaskState::processing) return;
  stopPolling();
  setIsGenerating(false);
  if (state == TaskState::completed) {
    const qsizetype count = outputUrls ? outputUrls->size()
                            : JsonRead::string(data, QStringLiteral("outputUrl")) ? 1
                                                                                  : 0;
    logDesign(kDesign, QStringLiteral("任务 ") + taskId + QStringLiteral(" 出图完成，") +
                           QString::number(count) + QStringLiteral(" 张") +
                           (longImage ? QStringLiteral("（另有拼合长图）") : QString()) +
                           QStringLiteral("（缩略图 ") +
                           QString::number(thumbnails ? thumbnails->size() : 0) +
                           QStringLiteral(" 张）；出图在「设计」tab 的生成记录里"));
  } else {
    logDesign(kDesign,
              QStringLiteral("任务 ") + taskId + QStringLiteral(" 失败：") +
                  error.value_or(QStringLiteral("服务端未说明")),
              AppLogger::Level::warn);
  }
  loadHistory();
}

// ---- Pending results ------------------------------------------------------------------------

void DesignService::fetchPendingResults() {
  const std::optional<QString> user = config_.userUnionId();
  if (!user || user->isEmpty()) return;
  const qint64 now = clock_.nowMSecsSinceEpoch();
  if (lastReconcileAt_ && now - *lastReconcileAt_ <= reconcileThrottleMSecs) return;
  lastReconcileAt_ = now;
  const std::optional<QUrl> url =
      endpoint_.restURL(QStringLiteral("/client/creation/pending_results"));
  if (!url) return;
  get(*url, guarded(this, [this, owner = config_.ownerStamp()](const ServiceResponse& response) {
    if (!config_.ownsWork(owner)) return logEarlierOwner(QStringLiteral("待领取结果"));
    const std::optional<QJsonObject> data = envelopeData(response);
    const std::optional<QList<QJsonObject>> items =
        data ? objectList(*data, QStringLiteral("items")) : std::nullopt;
    if (!items) return;
    QStringList ids;
    for (const QJsonObject& item : *items)
      if (const std::optional<QString> id = JsonRead::string(item, QStringLiteral("taskId")))
        ids.append(*id);
    if (ids.isEmpty()) return;
    // Taken only once the records that show them are in the published history.
    loadHistory(guarded(
        this, [owner](DesignService& service) { return service.config_.ownsWork(owner); },
        [this, ids] { ackPendingResults(ids); }));
  }));
}

void DesignService::ackPendingResults(const QStringList& taskIds) {
  const std::optional<QUrl> url =
      endpoint_.restURL(QStringLiteral("/client/creation/pending_results/ack"));
  if (!url) return;
  ServiceRequest::postJSON(
      session_, endpoint_.requestWithCommonHeaders(*url),
      QJsonObject{{QStringLiteral("taskIds"), QJsonArray::fromStringList(taskIds)}}, requestTimeout,
      [](const ServiceResponse&) {});
}

// ---- Upload ---------------------------------------------------------------------------------

void DesignService::uploadFile(const QByteArray& bytes, const QString& fileName,
                               const QString& mimeType, const QString& uploadType,
                               UploadCompletion completion) {
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/client/creation/upload_url"));
  if (!url) {
    QMetaObject::invokeMethod(
        this, [completion] { completion(std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  const QJsonObject body{{QStringLiteral("type"), uploadType},
                         {QStringLiteral("file_name"), fileName},
                         {QStringLiteral("mime_type"), mimeType}};
  ServiceRequest::postJSON(session_, endpoint_.requestWithCommonHeaders(*url), body, requestTimeout,
                           [self = QPointer(this), owner = config_.ownerStamp(), bytes, mimeType,
                            completion](const ServiceResponse& response) {
                             // Answers its caller when the service is gone.
                             if (!self) return completion(std::nullopt);
                             self->handleUploadTicket(response, bytes, mimeType, owner, completion);
                           });
}

void DesignService::handleUploadTicket(const ServiceResponse& ticket, const QByteArray& bytes,
                                       const QString& mimeType, const OwnerStamp& owner,
                                       UploadCompletion completion) {
  const std::optional<QJsonObject> data = envelopeData(ticket);
  const std::optional<QString> uploadURL =
      data ? JsonRead::string(*data, QStringLiteral("uploadUrl")) : std::nullopt;
  const std::optional<QString> ossURL =
      data ? JsonRead::string(*data, QStringLiteral("ossUrl")) : std::nullopt;
  const QUrl target(uploadURL.value_or(QString()), QUrl::StrictMode);
  const bool web =
      target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("http");
  if (!ossURL || !target.isValid() || !web || target.host().isEmpty()) {
    completion(std::nullopt);
    return;
  }
  if (!config_.ownsWork(owner)) {
    logEarlierOwner(QStringLiteral("上传凭证"));
    completion(std::nullopt);
    return;
  }
  // The presigned address carries its own authorisation: no service headers go to storage.
  QNetworkRequest request(target);
  request.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
  request.setTransferTimeout(int(std::chrono::milliseconds(uploadTimeout).count()));
  QNetworkReply* reply = session_.put(request, bytes);
  ServiceRequest::whenFinished(reply, [completion, stored = *ossURL](const ServiceResponse& put) {
    completion(put.status == 200 && !put.transportError ? std::optional(stored) : std::nullopt);
  });
}

// ---- Tenant switch --------------------------------------------------------------------------

void DesignService::resetForTenantSwitch() {
  logDesign(kHistory,
            QStringLiteral("⟳resetForTenantSwitch 触发, 目标租户=") + orNil(config_.tenantCode()));
  ++historySeq_;
  historyWaiters_.clear();
  // The clean-up runs after the probe below was sent, so the new tenant's running task gets a
  // fresh timer when its answer comes.
  QMetaObject::invokeMethod(
      this,
      [this] {
        setHistoryItems({});
        setRemoteCapabilities(std::nullopt);
        stopPolling();
        setIsGenerating(false);
        stalledTaskId_.clear();
        setHasStalledTask(false);
        loadHistory();
      },
      Qt::QueuedConnection);
  resumeRunningTask();
}
