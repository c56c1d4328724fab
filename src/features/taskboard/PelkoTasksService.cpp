#include "features/taskboard/PelkoTasksService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"

#include <QNetworkAccessManager>
#include <QTimer>

namespace {

const QString kTasksTag = QStringLiteral("PelkoTasks");
const QString kBoardPath = QStringLiteral("/client/tasks");

void tasksLog(const QString& message) {
  AppLogger::shared().log(kTasksTag, message);
}

QString orDash(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("-");
}

bool isBlank(const std::optional<QString>& value) {
  return !value || value->trimmed().isEmpty();
}

}  // namespace

PelkoTasksService::PelkoTasksService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                                     const ConfigManager& config, Scheduler scheduler,
                                     QObject* parent)
    : QObject(parent),
      endpoint_(endpoint),
      session_(session),
      config_(config),
      scheduler_(std::move(scheduler)) {
  if (!scheduler_)
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, this, std::move(step));
    };
}

void PelkoTasksService::later(std::chrono::milliseconds delay, std::function<void()> step) {
  scheduler_(delay, guarded(this, std::move(step)));
}

void PelkoTasksService::loadBoard() {
  VELTO_EXPECT_MAIN_THREAD();
  const quint64 epoch = ++loadEpoch_;
  const std::optional<QUrl> url = endpoint_.restURL(kBoardPath);
  if (!url) {
    QTimer::singleShot(0, this, [this] { setErrorText(QStringLiteral("无效的服务地址")); });
    return;
  }
  setIsLoading(true);
  setErrorText(std::nullopt);
  const OwnerStamp stamp = config_.ownerStamp();
  ServiceRequest::get(session_, endpoint_.requestWithCommonHeaders(*url), requestTimeout,
                      guarded(this, [this, epoch, stamp](const ServiceResponse& response) {
                        handleReply(epoch, stamp, response);
                      }));
}

void PelkoTasksService::handleReply(quint64 epoch, const OwnerStamp& stamp,
                                    const ServiceResponse& response) {
  if (!config_.ownsWork(stamp) || epoch <= resetEpoch_ || epoch < appliedEpoch_) {
    tasksLog(QStringLiteral("丢弃过期的任务台回复 epoch=") + QString::number(epoch) +
             QStringLiteral(" applied=") + QString::number(appliedEpoch_));
    return;
  }
  // An older load answered while a newer one is on its way leaves the service loading.
  if (epoch == loadEpoch_) setIsLoading(false);
  if (response.transportError) {
    setErrorText(*response.transportError);
    return;
  }
  if (response.body.isEmpty()) {
    setErrorText(QStringLiteral("空响应"));
    return;
  }
  const auto decoded = PelkoEnvelope::decode(response.body);
  if (const auto* failure = std::get_if<PelkoJson::Failure>(&decoded)) {
    setErrorText(QStringLiteral("解析失败"));
    tasksLog(QStringLiteral("decode 失败: ") + failure->text());
    return;
  }
  const PelkoEnvelope& envelope = std::get<PelkoEnvelope>(decoded);
  if (envelope.code != 0 || !envelope.data) {
    setErrorText(envelope.msg.value_or(QStringLiteral("加载失败")));
    return;
  }
  appliedEpoch_ = epoch;
  applyBoard(*envelope.data);
}

void PelkoTasksService::applyBoard(const PelkoBoard& board) {
  markArrivals(board);
  setBoard(board);
  setBoardVersion(boardVersion() + 1);
  setErrorText(std::nullopt);
  const PelkoDone& done = board.columns.done;
  doneNextOffset_ = done.nextOffset.value_or(done.today.size() + done.earlier.size());
  setDoneHasMore(done.hasMore.value_or(false));
}

void PelkoTasksService::markArrivals(const PelkoBoard& next) {
  QSet<QString> seen;
  if (board())
    for (const QList<PelkoTask>* cards :
         {&board()->columns.done.today, &board()->columns.done.earlier})
      for (const PelkoTask& card : *cards) seen.insert(card.taskId);
  for (const PelkoCompleteEvent& event : completeEvents()) {
    for (const QList<PelkoTask>* cards : {&next.columns.done.today, &next.columns.done.earlier}) {
      const auto match = std::find_if(cards->begin(), cards->end(), [&](const PelkoTask& card) {
        return !seen.contains(card.taskId) && card.source == event.card.source &&
               card.title == event.card.title;
      });
      if (match == cards->end()) continue;
      QSet<QString> arriving = arrivingTaskIds();
      arriving.insert(match->taskId);
      setArrivingTaskIds(arriving);
      later(arrivalHold, [this, id = match->taskId] {
        QSet<QString> left = arrivingTaskIds();
        left.remove(id);
        setArrivingTaskIds(left);
      });
      break;
    }
  }
}

void PelkoTasksService::reset() {
  VELTO_EXPECT_MAIN_THREAD();
  ++debounceGeneration_;
  resetEpoch_ = loadEpoch_;
  setCompleteEvents({});
  setArrivingTaskIds({});
  recentDoneFlightKeys_.clear();
  claimedDoneFlightIds_.clear();
  setBoard(std::nullopt);
  noticedKeys_.clear();
  noticedOrder_.clear();
  setIsLoading(false);
  setErrorText(std::nullopt);
  setDoneHasMore(false);
  doneNextOffset_ = 0;
  setBoardVersion(boardVersion() + 1);
  setLastGrabSource(std::nullopt);
}

QJsonObject PelkoTasksService::tasksChangedPayload(const PelkoPush& push) {
  QJsonObject payload;
  const std::pair<const char*, const std::optional<QString>*> values[] = {{"event", &push.event},
                                                                          {"source", &push.source},
                                                                          {"taskId", &push.taskId},
                                                                          {"title", &push.title}};
  for (const auto& [key, value] : values)
    if (!isBlank(*value)) payload.insert(QLatin1String(key), **value);
  return payload;
}

void PelkoTasksService::handleRealtimePush(const PelkoPush& push) {
  VELTO_EXPECT_MAIN_THREAD();
  const bool hasNotice = push.noticeTitle && push.noticeBody;
  tasksLog(QStringLiteral("实时推送 event=") + orDash(push.event) + QStringLiteral(" source=") +
           orDash(push.source) + QStringLiteral(" taskId=") + orDash(push.taskId) +
           QStringLiteral(" notice=") +
           (hasNotice ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral("，抓取+防抖刷新"));
  Q_EMIT tasksChanged(tasksChangedPayload(push));
  Q_EMIT badgeRefreshWanted();
  if (hasNotice && shouldPostNotice(push.source, push.taskId, push.event))
    Q_EMIT noticeToPost(*push.noticeTitle, *push.noticeBody, push.source, push.taskId);
  setLastGrabSource(push.source);
  setGrabToken(grabToken() + 1);
  static const QStringList finishing = {QStringLiteral("timer"), QStringLiteral("approval"),
                                        QStringLiteral("creation")};
  if (push.source && finishing.contains(*push.source) &&
      (push.event == QLatin1String("done") || push.event == QLatin1String("failed")))
    reissueCompleteEvent(push.taskId, *push.source, push.title);
  const quint64 generation = ++debounceGeneration_;
  later(pushDebounce, [this, generation] {
    if (generation == debounceGeneration_) loadBoard();
  });
}

bool PelkoTasksService::shouldPostNotice(const std::optional<QString>& source,
                                         const std::optional<QString>& taskId,
                                         const std::optional<QString>& event) {
  if (!taskId || taskId->isEmpty()) return true;
  const QString key =
      orDash(source) + QLatin1Char('|') + *taskId + QLatin1Char('|') + orDash(event);
  if (noticedKeys_.contains(key)) return false;
  noticedKeys_.insert(key);
  noticedOrder_.append(key);
  if (noticedOrder_.size() > noticeMemory) noticedKeys_.remove(noticedOrder_.takeFirst());
  return true;
}

bool PelkoTasksService::isInDoneColumn(const QString& taskId) const {
  if (!board()) return false;
  for (const QList<PelkoTask>* cards :
       {&board()->columns.done.today, &board()->columns.done.earlier})
    for (const PelkoTask& card : *cards)
      if (card.taskId == taskId) return true;
  return false;
}

void PelkoTasksService::reissueCompleteEvent(const std::optional<QString>& taskId,
                                             const QString& source,
                                             const std::optional<QString>& title) {
  if (taskId && (source == QLatin1String("approval") || source == QLatin1String("creation"))) {
    if (claimedDoneFlightIds_.contains(*taskId)) {
      tasksLog(QStringLiteral("complete 事件已认领过，忽略重复推送 taskId=") + *taskId);
      return;
    }
    claimedDoneFlightIds_.insert(*taskId);
    if (isInDoneColumn(*taskId)) {
      tasksLog(QStringLiteral("卡已在搞定了列，忽略重复 done 推送 taskId=") + *taskId);
      return;
    }
    if (claimedDoneFlightIds_.size() > claimedMemory) claimedDoneFlightIds_.clear();
  }
  const QString key = source + QLatin1Char('|') + orDash(taskId) + QLatin1Char('|') + orDash(title);
  if (recentDoneFlightKeys_.contains(key)) return;
  recentDoneFlightKeys_.insert(key);
  later(recentDoneHold, [this, key] { recentDoneFlightKeys_.remove(key); });
  const int id = ++lifecycleSeq_;
  const QString optimisticId =
      taskId ? *taskId : QStringLiteral("auto:") + source + QLatin1Char(':') + QString::number(id);
  PelkoTask card;
  card.taskId = optimisticId;
  card.source = source;
  card.status = QStringLiteral("done");
  card.column = QStringLiteral("done");
  card.title = title.value_or(QString());
  QList<PelkoCompleteEvent> events = completeEvents();
  events.append({id, optimisticId, card});
  setCompleteEvents(events);
  tasksLog(QStringLiteral("补发 complete 搬运事件 source=") + source + QStringLiteral(" taskId=") +
           orDash(taskId) + QStringLiteral(" title ") +
           LoggedText::typed(title.value_or(QString())));
  later(completeEventHold, [this, id] {
    QList<PelkoCompleteEvent> left = completeEvents();
    left.removeIf([id](const PelkoCompleteEvent& event) { return event.id == id; });
    setCompleteEvents(left);
  });
}
