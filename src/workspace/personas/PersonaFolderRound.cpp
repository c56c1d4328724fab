#include "workspace/personas/PersonaFolderRound.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "workspace/personas/PersonaLocalClient.h"

#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <cstring>

#include <unistd.h>

namespace {

const QString kRoundTag = QStringLiteral("PersonaLocal");

void roundInfo(const QString& message) {
  AppLogger::shared().log(kRoundTag, message);
}

}  // namespace

struct PersonaFolderRound::Control {
  QMutex mutex;
  bool stopped = false;
};

struct PersonaFolderRound::Prepared {
  PersonaLocalBindingState ledger;
  PersonaFolderScanner::Status status = PersonaFolderScanner::Status::rootMissing;
  PersonaFolderScanner::Result scan;
  QStringList changed;
  QSet<QString> unstable;
  QHash<QString, QString> hashes;
  PersonaLocalDiff::Plan plan;
  bool cancelled = false;

  PersonaLocalDiff::Unreached unreached() const {
    return {scan.unreadableDirs, scan.hitEntryCap ? scan.lastTaken : std::nullopt};
  }
};

PersonaFolderRound::PersonaFolderRound(Setup setup, const PersonaLocalClient& client,
                                       const PersonaLocalLedgerStore& store, Emit push,
                                       QObject* parent)
    : QObject(parent),
      setup_(setup),
      client_(client),
      store_(store),
      emit_(std::move(push)),
      control_(std::make_shared<Control>()) {}

PersonaFolderRound::~PersonaFolderRound() {
  stop();
}

bool PersonaFolderRound::stopped() const {
  QMutexLocker lock(&control_->mutex);
  return control_->stopped;
}

void PersonaFolderRound::stop() {
  {
    QMutexLocker lock(&control_->mutex);
    control_->stopped = true;
  }
  finished_ = nullptr;
  for (const QPointer<QNetworkReply>& reply : std::exchange(replies_, {}))
    if (reply && reply->isRunning()) reply->abort();
}

void PersonaFolderRound::end(const Outcome& outcome) {
  if (stopped() || !finished_) return;
  Finished finished = std::exchange(finished_, nullptr);
  finished(outcome);
}

void PersonaFolderRound::push(const QString& kind, const QJsonObject& fields) {
  if (stopped() || !emit_) return;
  QJsonObject payload = fields;
  payload.insert(QStringLiteral("kind"), kind);
  payload.insert(QStringLiteral("bindingId"), setup_.binding.bindingId);
  if (payload.value(QStringLiteral("message")).toString().isEmpty())
    payload.remove(QStringLiteral("message"));
  emit_(payload);
}

void PersonaFolderRound::saveThen(const PersonaLocalBindingState& ledger,
                                  std::function<void()> then) {
  // The flag is read under the lock that stop() takes, so a stopped round never writes after.
  runInBackground(
      BackgroundPool::blocking, this,
      [control = control_, store = store_, ledger] {
        QMutexLocker lock(&control->mutex);
        if (!control->stopped) store.save(ledger);
      },
      std::move(then));
}

std::optional<PersonaFolderRound::Outcome> PersonaFolderRound::goneOutcome(
    const PersonaLocalWire& wire) {
  if (wire.ok) return std::nullopt;
  const QString reason = wire.reason.value_or(QString());
  const bool gone =
      wire.status == 404 || (wire.status == 403 && (reason == QLatin1String("wrong_device") ||
                                                    reason == QLatin1String("device_required")));
  if (!gone) return std::nullopt;
  return Outcome{Outcome::Kind::gone, false, wire.message};
}

void PersonaFolderRound::run(Finished finished) {
  finished_ = std::move(finished);
  runInBackground(
      BackgroundPool::blocking, this,
      [setup = setup_, store = store_] {
        auto prepared = std::make_shared<Prepared>();
        prepared->ledger = store.load(setup.binding.bindingId, setup.binding.rootPath);
        PersonaFolderScanner::Outcome scan =
            PersonaFolderScanner::scan(setup.binding.rootPath, setup.maxBytes, setup.entryCap);
        prepared->status = scan.status;
        prepared->scan = std::move(scan.result);
        prepared->changed =
            PersonaLocalDiff::changedByStat(prepared->scan.files, prepared->ledger.files);
        return prepared;
      },
      [this](std::shared_ptr<Prepared> prepared) { afterScan(std::move(prepared)); });
}

void PersonaFolderRound::afterScan(std::shared_ptr<Prepared> prepared) {
  if (stopped()) return;
  using Status = PersonaFolderScanner::Status;
  if (prepared->status == Status::rootMissing) {
    reportUnreachableRoot(QStringLiteral("root_missing"),
                          QStringLiteral("在这台电脑上找不到这个文件夹了（外接盘拔掉了，或被挪走 / "
                                         "改名了）；同步已暂停，云端的资料一份没删"));
    return;
  }
  if (prepared->status == Status::permissionDenied) {
    reportUnreachableRoot(QStringLiteral("permission_denied"),
                          QStringLiteral("Velto 没有读这个文件夹的权限：请在系统里给 Velto "
                                         "打开这个文件夹的读取权限后再同步"));
    return;
  }
  if (prepared->scan.hitEntryCap) {
    AppLogger::shared().log(
        kRoundTag,
        QStringLiteral("binding=%1 条目超过 200000，后面的没扫（按「没变」处理）")
            .arg(setup_.binding.bindingId),
        AppLogger::Level::warn);
  }
  if (prepared->changed.isEmpty()) {
    hashAndPlan(std::move(prepared));
    return;
  }
  QTimer::singleShot(setup_.settleMSecs, this, [this, prepared] { hashAndPlan(prepared); });
}

void PersonaFolderRound::hashAndPlan(std::shared_ptr<Prepared> prepared) {
  if (stopped()) return;
  runInBackground(
      BackgroundPool::blocking, this,
      [prepared, control = control_, setup = setup_] {
        const auto cancelled = [&control] {
          QMutexLocker lock(&control->mutex);
          return control->stopped;
        };
        const QString root = setup.binding.rootPath;
        if (!prepared->changed.isEmpty()) {
          PersonaLocalStats snapshot;
          QHash<QString, QByteArray> disk;
          for (const QString& path : prepared->changed) {
            snapshot.insert(path, prepared->scan.files.value(path));
            if (prepared->scan.diskPaths.contains(path))
              disk.insert(path, prepared->scan.diskPaths.value(path));
          }
          const PersonaLocalStats again = PersonaFolderScanner::statFiles(root, disk);
          const auto [stable, moving] = PersonaLocalDiff::splitStable(snapshot, again);
          prepared->unstable = QSet<QString>(moving.cbegin(), moving.cend());
          for (const QString& path : stable) {
            if (cancelled()) {
              prepared->cancelled = true;
              return prepared;
            }
            const auto found = disk.constFind(path);
            if (found == disk.cend()) continue;
            if (const auto digest = PersonaFolderScanner::fileSHA256(root, *found))
              prepared->hashes.insert(path, *digest);
          }
        }
        const bool full = setup.kind == PersonaLocalSyncKind::full;
        const PersonaLocalDiff::Unreached unreached = prepared->unreached();
        prepared->plan =
            PersonaLocalDiff::makePlan(full, prepared->ledger.files, prepared->scan.files,
                                       prepared->hashes, prepared->unstable, unreached);
        PersonaLocalDiff::completePlan(
            prepared->plan, PersonaLocalDiff::diffSkipped(full, prepared->ledger.skipped,
                                                          prepared->scan.clientSkipped, unreached));
        return prepared;
      },
      [this](std::shared_ptr<Prepared> prepared) { afterPlan(std::move(prepared)); });
}

void PersonaFolderRound::afterPlan(std::shared_ptr<Prepared> prepared) {
  if (stopped()) return;
  if (prepared->cancelled) {
    end({Outcome::Kind::failed});
    return;
  }
  const PersonaLocalDiff::Plan& plan = prepared->plan;
  const qint64 id = setup_.binding.bindingId;
  if (plan.truncated > 0) {
    AppLogger::shared().log(
        kRoundTag,
        QStringLiteral("binding=%1 清单超过 20000 份，只报最新的那些（%2 份没报）")
            .arg(id)
            .arg(plan.truncated),
        AppLogger::Level::warn);
  }
  const bool stillWriting = !prepared->unstable.isEmpty();
  PersonaLocalBindingState ledger = prepared->ledger;
  const auto advance = [this, &ledger, &plan] {
    ledger.files = plan.nextStore;
    ledger.skipped = plan.nextSkipped;
    if (setup_.eventId) ledger.lastEventId = setup_.eventId;
  };
  if (!plan.full && plan.files.isEmpty() && plan.removed.isEmpty() &&
      plan.clientSkipped.isEmpty()) {
    advance();
    saveThen(ledger, [this, stillWriting] { end({Outcome::Kind::done, stillWriting}); });
    return;
  }
  roundInfo(QStringLiteral("binding=%1 对账 full=%2 报 %3 份 移出 %4 份 还在写 %5 份 端上筛掉 %6 "
                           "份（这轮带 %7 条）")
                .arg(id)
                .arg(plan.full ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(plan.files.size())
                .arg(plan.removed.size())
                .arg(prepared->unstable.size())
                .arg(plan.clientSkippedTotal)
                .arg(plan.clientSkipped.size()));
  advance();
  prepared->ledger = ledger;
  replies_.append(client_.postPlan(
      id, plan.requestBody(), [this, prepared, stillWriting](const PersonaLocalWire& wire) {
        if (stopped()) return;
        if (!wire.ok) {
          if (const auto gone = goneOutcome(wire)) {
            end(*gone);
            return;
          }
          push(QStringLiteral("error"),
               {{QStringLiteral("message"), QStringLiteral("这次没同步成：") + wire.message}});
          end({Outcome::Kind::failed});
          return;
        }
        const PersonaLocalPlanResult answer = PersonaLocalPlanResult::fromJSON(wire.data);
        if (answer.status != QLatin1String("active")) {
          const QString reason = answer.statusReason.value_or(QString());
          push(QStringLiteral("error"),
               {{QStringLiteral("message"),
                 reason.isEmpty() ? QStringLiteral("同步暂停了，请到「资料」页确认")
                                  : reason + QStringLiteral("。请到「资料」页确认后继续")}});
          end({Outcome::Kind::needsFull});
          return;
        }
        stillWriting_ = stillWriting;
        saveThen(prepared->ledger, [this, prepared, answer] { startUploads(prepared, answer); });
      }));
}

void PersonaFolderRound::reportUnreachableRoot(const QString& bodyKey, const QString& message) {
  const QJsonObject body{
      {QStringLiteral("full"), true}, {QStringLiteral("files"), QJsonArray()}, {bodyKey, true}};
  replies_.append(client_.postPlan(
      setup_.binding.bindingId, body, [this, message](const PersonaLocalWire& wire) {
        if (stopped()) return;
        if (const auto gone = goneOutcome(wire)) {
          end(*gone);
          return;
        }
        push(QStringLiteral("error"), {{QStringLiteral("message"), message}});
        end({Outcome::Kind::needsFull});
      }));
}

void PersonaFolderRound::startUploads(std::shared_ptr<Prepared> prepared,
                                      const PersonaLocalPlanResult& answer) {
  if (stopped()) return;
  prepared_ = std::move(prepared);
  answer_ = answer;
  const int total = int(answer_.upload.size());
  if (total > 0)
    push(QStringLiteral("progress"),
         {{QStringLiteral("done"), 0}, {QStringLiteral("total"), total}});
  if (total == 0) {
    finishUploads();
    return;
  }
  while (inFlight_ < maxUploadsInFlight && started_ < total) startNextUpload();
}

void PersonaFolderRound::startNextUpload() {
  const QString path = answer_.upload.at(started_++);
  ++inFlight_;
  uploadOne(path);
}

void PersonaFolderRound::uploadOne(const QString& path) {
  using Kind = PersonaLocalUploadVerdict::Kind;
  const auto local = [this, path](Kind kind, const QString& text) {
    // Results come back as events, as the network's do, so the loop above is never re-entered.
    QTimer::singleShot(0, this, [this, path, kind, text] {
      if (!stopped()) takeResult({path, {kind, text}});
    });
  };
  const auto disk = prepared_->scan.diskPaths.constFind(path);
  if (disk == prepared_->scan.diskPaths.cend()) {
    local(Kind::retryLater, QStringLiteral("本机上找不到这份了"));
    return;
  }
  const int fd = PersonaFolderScanner::openBeneath(setup_.binding.rootPath, *disk);
  if (fd < 0) {
    local(Kind::retryLater,
          QStringLiteral("读不了：") + QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  const std::optional<PersonaLocalStat> now = PersonaFolderScanner::statOf(fd);
  if (now && now->size > setup_.maxBytes) {
    ::close(fd);
    local(Kind::noted, QStringLiteral("超过单文件上限"));
    return;
  }
  // What was hashed and reported is what goes up; a file that moved since waits for next round.
  const auto reported = prepared_->ledger.files.constFind(path);
  if (!now || reported == prepared_->ledger.files.cend() || reported->size != now->size ||
      !(reported->mtime == now->mtime)) {
    ::close(fd);
    local(Kind::retryLater, QStringLiteral("文件在同步时又改了"));
    return;
  }
  auto* file = new QFile;
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    delete file;
    local(Kind::retryLater, QStringLiteral("读不了：") + QStringLiteral("打不开"));
    return;
  }
  replies_.append(client_.uploadFile(
      setup_.binding.bindingId, path, file, [this, path](const PersonaLocalWire& wire) {
        if (stopped()) return;
        takeResult({path, PersonaLocalUploadVerdict::fromWire(wire)});
      }));
}

void PersonaFolderRound::takeResult(const Upload& result) {
  using Kind = PersonaLocalUploadVerdict::Kind;
  --inFlight_;
  ++received_;
  const int total = int(answer_.upload.size());
  switch (result.verdict.kind) {
    case Kind::noted:
      notes_.append(result.verdict.text);
      break;
    case Kind::retryLater:
      retries_.append(result.path);
      break;
    case Kind::uploaded:
      break;
    case Kind::stopPaused:
      if (!stop_) {
        stop_ = Outcome{Outcome::Kind::needsFull};
        push(QStringLiteral("error"),
             {{QStringLiteral("message"),
               result.verdict.text + QStringLiteral("。请到「资料」页确认后继续")}});
      }
      break;
    case Kind::stopGone:
      if (!stop_) stop_ = Outcome{Outcome::Kind::gone, false, result.verdict.text};
      break;
  }
  if (stop_) {
    // The one still in flight is cut off (after this result is taken) and comes back as a retry.
    if (!abortedRest_) {
      abortedRest_ = true;
      QTimer::singleShot(0, this, [this] {
        for (const QPointer<QNetworkReply>& reply : QList(replies_))
          if (reply && reply->isRunning()) reply->abort();
      });
    }
  } else {
    push(QStringLiteral("progress"),
         {{QStringLiteral("done"), received_}, {QStringLiteral("total"), total}});
    if (started_ < total) startNextUpload();
  }
  if (inFlight_ == 0 && (stop_ || started_ >= total)) finishUploads();
}

void PersonaFolderRound::finishUploads() {
  // An abort can deliver its result inside the loop that called it; finish only once.
  if (uploadsFinished_) return;
  uploadsFinished_ = true;
  const int total = int(answer_.upload.size());
  QStringList dropped = retries_;
  if (stop_) dropped += answer_.upload.mid(std::min(started_, total));
  PersonaLocalBindingState& ledger = prepared_->ledger;
  for (const QString& path : dropped) ledger.files.remove(path);
  const auto conclude = [this, total] {
    if (stop_) {
      end(*stop_);
      return;
    }
    QString summary =
        total == 0 ? QStringLiteral("已是最新")
                   : QStringLiteral("传了 %1 份").arg(total - notes_.size() - retries_.size());
    if (!notes_.isEmpty())
      summary += QStringLiteral("，%1 份没收（%2…）").arg(notes_.size()).arg(notes_.first());
    if (!retries_.isEmpty())
      summary += QStringLiteral("，%1 份这次没传上，下一轮再试").arg(retries_.size());
    roundInfo(QStringLiteral("binding=%1 本轮完成：%2 拒收 %3 超额 %4 重复 %5")
                  .arg(setup_.binding.bindingId)
                  .arg(summary)
                  .arg(answer_.rejectedCount)
                  .arg(answer_.overflowCount)
                  .arg(answer_.duplicateCount));
    push(QStringLiteral("synced"), {{QStringLiteral("message"), summary}});
    end({Outcome::Kind::done, stillWriting_ || !retries_.isEmpty()});
  };
  if (dropped.isEmpty()) {
    conclude();
    return;
  }
  saveThen(ledger, conclude);
}
