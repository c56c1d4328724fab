#include "workspace/projects/CriteriaAutoExtract.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "platform/Clock.h"
#include "workspace/projects/CriteriaCandidates.h"
#include "workspace/projects/CriteriaNotices.h"
#include "workspace/projects/ProjectFiles.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

namespace {

const QString kCriteriaTag = QStringLiteral("Criteria");

void logLine(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(kCriteriaTag, message, level);
}

}  // namespace

struct CriteriaAutoExtract::Run {
  QString folder;
  bool forced = false;
  State loaded;
  ProjectCriteriaStore::Retracted withdrawn;
  qint64 withdrawnTotal = 0;
  Completion done;
};

QString CriteriaAutoExtract::State::path(const QString& folder) {
  return ProjectFiles::hiddenFolder(folder) + QStringLiteral("/criteria_state.json");
}

CriteriaAutoExtract::State CriteriaAutoExtract::State::load(const QString& folder) {
  const std::optional<QByteArray> bytes = ProjectFiles::readRegular(path(folder));
  if (!bytes) return {};
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject()) return {};
  const QJsonObject object = document.object();
  const QJsonValue signature = object.value(QStringLiteral("signature"));
  const QJsonValue files = object.value(QStringLiteral("files"));
  const QJsonValue lastRunAt = object.value(QStringLiteral("lastRunAt"));
  const QJsonValue lastSummary = object.value(QStringLiteral("lastSummary"));
  const QJsonValue lastAdded = object.value(QStringLiteral("lastAdded"));
  const QJsonValue lastScanned = object.value(QStringLiteral("lastScanned"));
  if (!signature.isString() || !files.isObject() || !lastRunAt.isDouble() ||
      !lastSummary.isString() || !lastAdded.isDouble() || !lastScanned.isDouble())
    return {};
  State state;
  state.signature = signature.toString();
  const QJsonObject map = files.toObject();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!it.value().isDouble()) return {};
    state.files.insert(it.key(), it.value().toInteger());
  }
  state.lastRunAt = lastRunAt.toDouble();
  state.lastSummary = lastSummary.toString();
  if (const QJsonValue error = object.value(QStringLiteral("lastError")); error.isString())
    state.lastError = error.toString();
  state.lastAdded = lastAdded.toInteger();
  state.lastScanned = lastScanned.toInteger();
  return state;
}

void CriteriaAutoExtract::State::save(const QString& folder, const State& state) {
  QJsonObject files;
  for (auto it = state.files.begin(); it != state.files.end(); ++it)
    files.insert(it.key(), it.value());
  QJsonObject object{{"signature", state.signature}, {"files", files},
                     {"lastRunAt", state.lastRunAt}, {"lastSummary", state.lastSummary},
                     {"lastAdded", state.lastAdded}, {"lastScanned", state.lastScanned}};
  if (state.lastError) object.insert(QStringLiteral("lastError"), *state.lastError);
  if (ProjectFiles::ensureHiddenFolder(folder)) return;
  ProjectFiles::writeAtomically(
      path(folder), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

CriteriaAutoExtract::CriteriaAutoExtract(Extract extract, TaskHolds holds, const Clock& clock,
                                         CriteriaNotices& notices, QObject* parent)
    : QObject(parent),
      extract_(std::move(extract)),
      holds_(std::move(holds)),
      clock_(clock),
      notices_(notices),
      thread_(new QThread),
      queue_(new QObject) {
  thread_->setObjectName(QStringLiteral("criteria.auto"));
  queue_->moveToThread(thread_);
  QObject::connect(thread_, &QThread::finished, queue_, &QObject::deleteLater);
  thread_->start();
}

CriteriaAutoExtract::~CriteriaAutoExtract() {
  thread_->quit();
  thread_->wait();
  delete thread_;
}

void CriteriaAutoExtract::enqueue(std::function<void()> step) {
  QMetaObject::invokeMethod(queue_, std::move(step), Qt::QueuedConnection);
}

void CriteriaAutoExtract::schedule(const QString& folder) {
  if (folder.isEmpty()) return;
  enqueue([this, folder] { decide(folder, false, {}); });
}

void CriteriaAutoExtract::trigger(const QString& folder) {
  if (folder.isEmpty()) return;
  enqueue([this, folder] {
    lastAttempt_.remove(folder);
    decide(folder, false, {});
  });
}

void CriteriaAutoExtract::runNow(const QString& folder, Completion done) {
  enqueue([this, folder, done = std::move(done)] { decide(folder, true, done); });
}

void CriteriaAutoExtract::afterPending(std::function<void()> done) {
  enqueue([this, done = std::move(done)] { QMetaObject::invokeMethod(this, done); });
}

QString CriteriaAutoExtract::withdrawalSentence(const QMap<QString, qint64>& counts) {
  QStringList pieces;
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it.value() < 1) continue;
    pieces.append(QStringLiteral("《") + QFileInfo(it.key()).fileName() +
                  QStringLiteral("》变动，撤回 ") + QString::number(it.value()) +
                  QStringLiteral(" 条"));
  }
  return pieces.join(QStringLiteral("；")) + QStringLiteral("（你手写和改写过的都保留）。");
}

std::optional<CriteriaAutoExtract::StatusLine> CriteriaAutoExtract::statusLine(
    const QString& folder) {
  const State state = State::load(folder);
  if (state.lastError)
    return StatusLine{QStringLiteral("提炼失败：") + *state.lastError +
                          QStringLiteral("\u3000（可点右上角重试）"),
                      true};
  if (state.lastRunAt != 0)
    return StatusLine{state.lastSummary.isEmpty() ? QStringLiteral("已读过这个文件夹的文档。")
                                                  : state.lastSummary,
                      false};
  return std::nullopt;
}

void CriteriaAutoExtract::decide(const QString& folder, bool forced, Completion done) {
  if (folder.isEmpty()) {
    Report report;
    report.error = QStringLiteral("这个项目没有绑定文件夹");
    if (done) QMetaObject::invokeMethod(this, [done, report] { done(report); });
    return;
  }
  if (running_.contains(folder)) {
    // A refresh waits for the run in flight instead of being left without an answer.
    if (done) waiting_[folder].append(std::move(done));
    return;
  }
  const qint64 now = clock_.nowMSecsSinceEpoch();
  if (!forced) {
    const auto last = lastAttempt_.constFind(folder);
    if (last != lastAttempt_.constEnd() && now - *last < throttleMSecs) return;
    lastAttempt_.insert(folder, now);
  }
  const State state = State::load(folder);
  if (!forced && state.lastError && double(now) / 1000.0 - state.lastRunAt < restMSecs / 1000.0)
    return;
  const QMap<QString, qint64> current = CriteriaCandidates::fileMap(folder);
  QSet<QString> changed;
  for (auto it = current.begin(); it != current.end(); ++it) {
    const auto base = state.files.constFind(it.key());
    if (base == state.files.constEnd() || *base != it.value()) changed.insert(it.key());
  }
  QSet<QString> deleted;
  for (auto it = state.files.begin(); it != state.files.end(); ++it)
    if (!current.contains(it.key())) deleted.insert(it.key());
  if (!forced) {
    if (current.isEmpty()) return;
    if (changed.isEmpty() && deleted.isEmpty() && !state.lastError) return;
  }

  Run run;
  run.folder = folder;
  run.forced = forced;
  run.loaded = state;
  run.done = std::move(done);
  if (!changed.isEmpty() || !deleted.isEmpty()) {
    run.withdrawn = ProjectCriteriaStore::retractSources(folder, changed | deleted);
    for (const qint64 count : std::as_const(run.withdrawn.counts)) run.withdrawnTotal += count;
  }

  if (!forced && (holds_ && holds_(folder))) {
    State next = state;
    const QMap<QString, qint64> fresh = CriteriaCandidates::fileMap(folder);
    next.signature = CriteriaCandidates::signature(fresh);
    next.files = current;
    if (!deleted.isEmpty() && run.withdrawnTotal > 0)
      next.lastSummary = withdrawalSentence(run.withdrawn.counts);
    State::save(folder, next);
    logLine(QStringLiteral("定时任务在跑，吸收 ") + QString::number(changed.size()) +
            QStringLiteral(" 份变更不提炼 folder=") + LoggedText::path(folder));
    if (!deleted.isEmpty() || run.withdrawnTotal > 0) emit notices_.criteriaDidChange(folder);
    return;
  }
  if (!forced && changed.isEmpty()) {
    State next = state;
    const QMap<QString, qint64> fresh = CriteriaCandidates::fileMap(folder);
    next.signature = CriteriaCandidates::signature(fresh);
    next.files = current;
    if (!deleted.isEmpty()) {
      next.lastSummary =
          run.withdrawnTotal >= 1
              ? withdrawalSentence(run.withdrawn.counts)
              : QStringLiteral("有 ") + QString::number(deleted.size()) +
                    QStringLiteral(" 份文档被删除，其中没有提炼过判据，列表不受影响。");
    }
    State::save(folder, next);
    emit notices_.criteriaDidChange(folder);
    return;
  }

  running_.insert(folder);
  const qsizetype sent = forced ? current.size() : changed.size();
  logLine(QStringLiteral("自动提炼开始 folder=") + LoggedText::path(folder) +
          QStringLiteral(" force=") + (forced ? QStringLiteral("true") : QStringLiteral("false")) +
          QStringLiteral(" 送模型 ") + QString::number(sent) + QStringLiteral(" 份 撤回 ") +
          QString::number(run.withdrawnTotal) + QStringLiteral(" 条"));
  std::optional<QSet<QString>> only;
  if (!forced) only = changed;
  const QPointer<QObject> queue(queue_);
  QMetaObject::invokeMethod(this, [this, run, only, queue] {
    // Not `guarded`: the report waits on two objects, this one and the queue it goes back to.
    extract_(run.folder, only, [self = QPointer(this), run, queue](const Report& report) {
      if (!self || !queue) return;
      QMetaObject::invokeMethod(
          queue, [self, run, report] { self->finish(run, report); }, Qt::QueuedConnection);
    });
  });
}

void CriteriaAutoExtract::finish(const Run& run, const Report& report) {
  running_.remove(run.folder);
  State next = run.loaded;
  if (!report.error) {
    const QMap<QString, qint64> fresh = CriteriaCandidates::fileMap(run.folder);
    next.signature = CriteriaCandidates::signature(fresh);
    next.files = fresh;
  } else {
    next.signature.clear();
    next.files = run.loaded.files;
    // An outage must not empty the list: what this run withdrew goes back.
    ProjectCriteriaStore::restore(run.folder, run.withdrawn.removed);
  }
  next.lastRunAt = double(clock_.nowMSecsSinceEpoch()) / 1000.0;
  next.lastSummary =
      (run.withdrawnTotal >= 1 ? withdrawalSentence(run.withdrawn.counts) : QString()) +
      report.summary();
  next.lastError = report.error;
  next.lastAdded = report.added;
  next.lastScanned = report.scannedDocs;
  State::save(run.folder, next);
  if (report.error)
    logLine(QStringLiteral("自动提炼失败 folder=") + LoggedText::path(run.folder) +
                QStringLiteral(" err=") + *report.error,
            AppLogger::Level::warn);
  else
    logLine(QStringLiteral("自动提炼完成 folder=") + LoggedText::path(run.folder) +
            QStringLiteral(" added=") + QString::number(report.added));
  // The change is announced before the run is reported done, so whoever hears it is done
  // finds the views already reloaded, and no reload arrives after what it does next.
  emit notices_.criteriaDidChange(run.folder);
  QList<Completion> completions = waiting_.take(run.folder);
  if (run.done) completions.prepend(run.done);
  if (!completions.isEmpty())
    QMetaObject::invokeMethod(this, [completions, report] {
      for (const Completion& done : completions) done(report);
    });
}
