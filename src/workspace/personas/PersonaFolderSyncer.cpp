#include "workspace/personas/PersonaFolderSyncer.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"
#include "platform/MachineIdentity.h"
#include "workspace/personas/PersonaLocalFilter.h"
#include "workspace/projects/CriteriaFolderWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

const QString kSyncerTag = QStringLiteral("PersonaLocal");
// The debounce looks at the clock at least this often, so a clock that jumps (a suspend, a
// test's clock) is honoured without waiting out the whole quiet time.
constexpr qint64 kDebounceRecheckMSecs = 1000;

void syncerInfo(const QString& message) {
  AppLogger::shared().log(kSyncerTag, message);
}

QString syncerCanonical(const QString& path) {
  return canonicalFolderPath(path);
}

}  // namespace

qint64 PersonaLocalDebounce::note(qint64 now, qint64 quietMSecs, qint64 capMSecs) {
  if (!firstEventAt) firstEventAt = now;
  lastEventAt = now;
  return *fireDate(quietMSecs, capMSecs);
}

std::optional<qint64> PersonaLocalDebounce::fireDate(qint64 quietMSecs, qint64 capMSecs) const {
  if (!firstEventAt || !lastEventAt) return std::nullopt;
  return std::min(*lastEventAt + quietMSecs, *firstEventAt + capMSecs);
}

PersonaFolderSyncer::PersonaFolderSyncer(const ServiceEndpoint& endpoint,
                                         QNetworkAccessManager& session,
                                         PersonaLocalLedgerStore store, const Clock& clock,
                                         Timings timings, Environment environment, QObject* parent)
    : QObject(parent),
      client_(endpoint, session),
      store_(std::move(store)),
      picked_(store_.directory()),
      clock_(clock),
      timings_(timings),
      environment_(std::move(environment)) {
  if (!environment_.deviceName) environment_.deviceName = MachineIdentity::fetchComputerName;
}

PersonaFolderSyncer::~PersonaFolderSyncer() {
  for (const QPointer<PersonaFolderRound>& round : std::as_const(running_))
    if (round) round->stop();
}

void PersonaFolderSyncer::start() {
  VELTO_EXPECT_MAIN_THREAD();
  if (started_) return;
  started_ = true;
  reconcileTimer_ = new QTimer(this);
  reconcileTimer_->setTimerType(Qt::VeryCoarseTimer);
  connect(reconcileTimer_, &QTimer::timeout, this,
          [this] { reconcileAll(QStringLiteral("定时")); });
  reconcileTimer_->start(timings_.reconcileMSecs);
  syncerInfo(QStringLiteral("本机文件夹同步已就位（不开机自启：客户端关着就不同步）"));
}

void PersonaFolderSyncer::setAuthenticated(bool authenticated) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!started_ || authenticated == authenticated_) return;
  authenticated_ = authenticated;
  if (authenticated) {
    refreshBindings(QStringLiteral("登录 / 冷启动"), false);
    return;
  }
  for (const qint64 id : watchedIds()) stopWatch(id, false, QStringLiteral("退出登录"));
}

void PersonaFolderSyncer::systemWoke() {
  QTimer::singleShot(timings_.wakeDelayMSecs, this,
                     [this] { reconcileAll(QStringLiteral("睡眠唤醒")); });
}

void PersonaFolderSyncer::networkReachabilityChanged(bool reachable) {
  const bool wasDown = lastReachable_.has_value() && !*lastReachable_;
  lastReachable_ = reachable;
  if (reachable && wasDown) reconcileAll(QStringLiteral("断网恢复"));
}

void PersonaFolderSyncer::reconcileAll(const QString& reason) {
  if (!authenticated_) return;
  syncerInfo(QStringLiteral("全量对账（%1）").arg(reason));
  refreshBindings(reason, true);
}

void PersonaFolderSyncer::refreshBindings(
    const QString& reason, bool full, std::function<void(const PersonaLocalWire&)> continuation) {
  client_.listBindings(guarded(this, [this, reason, full, stamp = ownerNow(),
                                      continuation =
                                          std::move(continuation)](PersonaLocalWire wire) {
    // A list asked for by an account that has since signed out or changed is not this
    // account's: it starts no watch and deletes no ledger.
    if (!authenticated_ || !stillOwns(stamp)) {
      syncerInfo(QStringLiteral("绑定列表（%1）回来时已经退出或换了账号，丢弃").arg(reason));
      return;
    }
    // Only an explicit list may stop watches and delete ledgers.
    if (wire.ok && !wire.data.value(QStringLiteral("bindings")).isArray()) {
      wire = PersonaLocalWire::failure(200, std::nullopt,
                                       QStringLiteral("服务端回的绑定列表读不出来"));
    }
    if (!wire.ok) {
      AppLogger::shared().log(
          kSyncerTag,
          QStringLiteral("绑定列表没拿到（%1）：%2，沿用现有监听").arg(reason, wire.message),
          AppLogger::Level::warn);
      if (full)
        for (const qint64 id : watchedIds()) requestRound(id, PersonaLocalSyncKind::full);
      if (continuation) continuation(wire);
      return;
    }
    const QJsonValue mb = wire.data.value(QStringLiteral("maxFileMb"));
    if (mb.isDouble() && std::isfinite(mb.toDouble())) {
      const double whole = std::trunc(mb.toDouble());
      if (whole > 0) maxBytes_ = qint64(std::min(whole * 1048576.0, double(maxBytesCeiling)));
    }
    QList<PersonaLocalBinding> listed;
    for (const QJsonValue& value : wire.data.value(QStringLiteral("bindings")).toArray())
      if (const auto binding = PersonaLocalBinding::fromJSON(value)) listed.append(*binding);
    applyBindings(PersonaLocalBinding::onThisDevice(listed), reason, full);
    if (continuation) continuation(wire);
  }));
}

void PersonaFolderSyncer::applyBindings(const QList<PersonaLocalBinding>& listed,
                                        const QString& reason, bool full) {
  QSet<qint64> listedIds;
  for (const PersonaLocalBinding& binding : listed) listedIds.insert(binding.bindingId);
  for (const qint64 id : picked_.ids())
    if (!listedIds.contains(id)) picked_.forget(id);
  const QList<PersonaLocalBinding> bindings = pickedHere(listed);
  QSet<qint64> ids;
  for (const PersonaLocalBinding& binding : bindings) ids.insert(binding.bindingId);
  for (const qint64 id : watchedIds()) {
    if (!ids.contains(id))
      stopWatch(id, true, QStringLiteral("服务端列表里已经没有它（%1）").arg(reason));
  }
  for (const PersonaLocalBinding& binding : bindings) {
    const auto watch = watches_.constFind(binding.bindingId);
    if (watch != watches_.cend() && watch->binding.rootPath == binding.rootPath) {
      if (full) requestRound(binding.bindingId, PersonaLocalSyncKind::full);
      continue;
    }
    if (watch != watches_.cend()) stopWatch(binding.bindingId, true, QStringLiteral("根目录换了"));
    startWatch(binding);
    requestRound(binding.bindingId, PersonaLocalSyncKind::full);
  }
  store_.pruneOrphans(ids);
  QStringList shown;
  for (const qint64 id : watchedIds()) shown.append(QString::number(id));
  syncerInfo(QStringLiteral("绑定列表（%1）：本机 %2 个，正在监听 [%3]")
                 .arg(reason)
                 .arg(bindings.size())
                 .arg(shown.join(QStringLiteral(", "))));
}

void PersonaFolderSyncer::startWatch(const PersonaLocalBinding& binding) {
  const qint64 id = binding.bindingId;
  const PersonaLocalBindingState ledger = store_.load(id, binding.rootPath);
  if (watches_.contains(id)) stopWatch(id, false, QStringLiteral("重新监听"));
  Watch watch;
  watch.binding = binding;
  watch.stream = new FolderEvents(timings_.eventLatencyMSecs, this);
  const FolderEvents::Started started = watch.stream->start(binding.rootPath);
  if (!started) {
    AppLogger::shared().log(
        kSyncerTag,
        started.failure == FolderEvents::Failure::creating
            ? QStringLiteral(
                  "🛑 文件夹监听建不起来 —— 这个文件夹里的改动只能等每 "
                  "30 "
                  "分钟那次全量对账")
            : QStringLiteral(
                  "🛑 文件夹监听启动失败（系统 inotify 上限或权限）—— "
                  "改动只能等定时全量对账：") +
                  started.reason,
        AppLogger::Level::warn);
    delete watch.stream;
    watch.stream = nullptr;
  } else {
    connect(watch.stream, &FolderEvents::events, this,
            [this, id](const FolderEvents::Batch& batch) { handleEvents(id, batch); });
  }
  watch.debounceTimer = new QTimer(this);
  watch.debounceTimer->setSingleShot(true);
  connect(watch.debounceTimer, &QTimer::timeout, this, [this, id] { debounceFired(id); });
  watches_.insert(id, watch);
  // Streams start now; the full round that follows every watch start covers the gap.
  syncerInfo(
      QStringLiteral("开始监听 binding=%1 回放自事件号 %2")
          .arg(id)
          .arg(ledger.lastEventId ? QString::number(*ledger.lastEventId) : QStringLiteral("现在")));
}

void PersonaFolderSyncer::stopWatch(qint64 bindingId, bool forget, const QString& reason) {
  const auto found = watches_.find(bindingId);
  if (forget) picked_.forget(bindingId);
  if (found == watches_.end()) {
    if (forget) store_.remove(bindingId);
    return;
  }
  const Watch watch = *found;
  watches_.erase(found);
  delete watch.debounceTimer;
  delete watch.stream;
  if (const QPointer<PersonaFolderRound> round = running_.take(bindingId)) {
    round->stop();
    round->deleteLater();
  }
  queued_.remove(bindingId);
  if (forget) store_.remove(bindingId);
  syncerInfo(QStringLiteral("停止监听 binding=%1（%2）").arg(bindingId).arg(reason));
}

void PersonaFolderSyncer::handleEvents(qint64 bindingId, const FolderEvents::Batch& batch) {
  const auto watch = watches_.find(bindingId);
  if (watch == watches_.end()) return;
  watch->pendingEventId = std::max(watch->pendingEventId.value_or(0), batch.lastEventId);
  const QString root = watch->binding.rootPath;
  bool overflow = false;
  bool relevant = false;
  for (qsizetype i = 0; i < std::min(batch.paths.size(), batch.flags.size()); ++i) {
    if (batch.flags[i] & 0x2F) {
      overflow = true;
      continue;
    }
    if (batch.flags[i] & 0x10) continue;
    // The path itself, not where a link there points: a link is never followed.
    const QString path = QDir::cleanPath(batch.paths[i]);
    QString relative;
    if (path == root) {
      relative = QString();
    } else if (path.startsWith(root + QLatin1Char('/'))) {
      relative = path.mid(root.size() + 1);
    } else {
      continue;
    }
    if (PersonaLocalFilter::isRelevantEventPath(relative)) relevant = true;
  }
  if (overflow) {
    syncerInfo(QStringLiteral("binding=%1 事件溢出 / 根目录变了，全量重扫").arg(bindingId));
    requestRound(bindingId, PersonaLocalSyncKind::full);
  } else if (relevant) {
    scheduleDebounce(bindingId);
  }
}

void PersonaFolderSyncer::scheduleDebounce(qint64 bindingId) {
  const auto watch = watches_.find(bindingId);
  if (watch == watches_.end()) return;
  const qint64 now = clock_.nowMSecsSinceEpoch();
  const qint64 fire =
      watch->debounce.note(now, timings_.debounceQuietMSecs, timings_.debounceCapMSecs);
  watch->debounceTimer->start(int(std::clamp<qint64>(fire - now, 0, kDebounceRecheckMSecs)));
}

void PersonaFolderSyncer::debounceFired(qint64 bindingId) {
  const auto watch = watches_.find(bindingId);
  if (watch == watches_.end()) return;
  // The burst ends at its fire date on the clock, whatever the timer saw.
  const qint64 now = clock_.nowMSecsSinceEpoch();
  const auto fire =
      watch->debounce.fireDate(timings_.debounceQuietMSecs, timings_.debounceCapMSecs);
  if (fire && now < *fire) {
    watch->debounceTimer->start(int(std::min<qint64>(*fire - now, kDebounceRecheckMSecs)));
    return;
  }
  watch->debounce = {};
  requestRound(bindingId, PersonaLocalSyncKind::incremental);
}

void PersonaFolderSyncer::requestRound(qint64 bindingId, PersonaLocalSyncKind kind) {
  const auto watch = watches_.find(bindingId);
  if (watch == watches_.end()) return;
  if (watch->needsFull) kind = PersonaLocalSyncKind::full;
  if (running_.contains(bindingId)) {
    queued_.insert(
        bindingId,
        mergeSyncKinds(queued_.value(bindingId, PersonaLocalSyncKind::incremental), kind));
    return;
  }
  PersonaFolderRound::Setup setup;
  setup.binding = watch->binding;
  setup.kind = kind;
  setup.maxBytes = maxBytes_;
  setup.eventId = kind == PersonaLocalSyncKind::full
                      ? std::optional<quint64>(FolderEvents::currentEventId())
                      : watch->pendingEventId;
  setup.settleMSecs = timings_.settleMSecs;
  auto* round = new PersonaFolderRound(
      setup, client_, store_,
      guarded(this, [this](const QJsonObject& payload) { pushToPage(payload); }), this);
  running_.insert(bindingId, round);
  round->run([this, bindingId, round](const PersonaFolderRound::Outcome& outcome) {
    roundFinished(bindingId, round, outcome);
  });
}

void PersonaFolderSyncer::roundFinished(qint64 bindingId, PersonaFolderRound* round,
                                        const PersonaFolderRound::Outcome& outcome) {
  round->deleteLater();
  if (running_.value(bindingId) != round) return;
  running_.remove(bindingId);
  using Kind = PersonaFolderRound::Outcome::Kind;
  const auto watch = watches_.find(bindingId);
  switch (outcome.kind) {
    case Kind::done:
      if (watch != watches_.end()) watch->needsFull = false;
      if (outcome.retryIncremental) scheduleDebounce(bindingId);
      break;
    case Kind::gone:
      stopWatch(bindingId, true, outcome.text);
      pushStatus();
      emit roundEnded(bindingId, outcome.kind);
      return;
    case Kind::needsFull:
      if (watch != watches_.end()) watch->needsFull = true;
      break;
    case Kind::failed:
      break;
  }
  emit roundEnded(bindingId, outcome.kind);
  if (queued_.contains(bindingId)) requestRound(bindingId, queued_.take(bindingId));
}

void PersonaFolderSyncer::pushToPage(const QJsonObject& payload) {
  emit localFolderChanged(payload);
}

QList<qint64> PersonaFolderSyncer::watchedIds() const {
  return watches_.keys();  // ascending
}

void PersonaFolderSyncer::pushStatus() {
  QStringList ids;
  for (const qint64 id : watchedIds()) ids.append(QString::number(id));
  pushToPage({{QStringLiteral("kind"), QStringLiteral("status")},
              {QStringLiteral("watching"), ids.join(QLatin1Char(','))}});
}

void PersonaFolderSyncer::pushError(const QString& message, std::optional<qint64> bindingId) {
  QJsonObject payload{{QStringLiteral("kind"), QStringLiteral("error")}};
  if (bindingId) payload.insert(QStringLiteral("bindingId"), *bindingId);
  if (!message.isEmpty()) payload.insert(QStringLiteral("message"), message);
  pushToPage(payload);
}

std::optional<qint64> PersonaFolderSyncer::payloadBindingId(const QMap<QString, QString>& payload) {
  QString text = payload.value(QStringLiteral("bindingId"));
  // Spaces and tabs around the number go; a line break stays and refuses it.
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  text = text.mid(start, end - start);
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (integer.match(text).hasMatch()) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (ok) return value;
  }
  const QByteArray bytes = text.toLatin1();
  if (bytes.isEmpty() || QString::fromLatin1(bytes) != text ||
      std::isspace(static_cast<unsigned char>(bytes[0])))
    return std::nullopt;
  char* rest = nullptr;
  errno = 0;
  const double number = std::strtod(bytes.constData(), &rest);
  if (rest != bytes.constData() + bytes.size() || !std::isfinite(number) ||
      number != std::trunc(number) || number < -9223372036854775808.0 ||
      number >= 9223372036854775808.0)
    return std::nullopt;
  return qint64(number);
}

void PersonaFolderSyncer::handleBridgeMessage(const QString& type,
                                              const QMap<QString, QString>& payload) {
  VELTO_EXPECT_MAIN_THREAD();
  if (type == QLatin1String("persona.localFolder.syncNow")) {
    const std::optional<qint64> id = payloadBindingId(payload);
    if (!id) {
      pushError(QStringLiteral("没收到要同步哪个文件夹"));
    } else if (watches_.contains(*id)) {
      requestRound(*id, PersonaLocalSyncKind::full);
    } else if (authenticated_) {
      refreshBindings(QStringLiteral("立即同步 binding=%1").arg(*id), false,
                      guarded(this, [this, id = *id](const PersonaLocalWire& wire) {
                        reportWrongDevice(id, wire);
                      }));
    }
  } else if (type == QLatin1String("persona.localFolder.unbind")) {
    if (const std::optional<qint64> id = payloadBindingId(payload))
      stopWatch(*id, true, QStringLiteral("资料页解除了关联"));
    pushStatus();
  } else if (type == QLatin1String("persona.localFolder.status")) {
    pushStatus();
  } else if (type == QLatin1String("persona.localFolder.pick")) {
    pickFolder();
  }
}

void PersonaFolderSyncer::reportWrongDevice(qint64 bindingId, const PersonaLocalWire& refresh) {
  if (watches_.contains(bindingId)) return;
  // Only a list that arrived can say the folder belongs to another computer.
  if (!refresh.ok) {
    pushError(refresh.message, bindingId);
    return;
  }
  pushError(QStringLiteral("这个文件夹不是在这台电脑上关联的，只能在关联它的那台电脑上同步"),
            bindingId);
}

void PersonaFolderSyncer::pickFolder() {
  if (!authenticated_) {
    pushError(QStringLiteral("请先登录 Velto 客户端"));
    return;
  }
  const std::optional<QString> folder =
      environment_.pickFolder ? environment_.pickFolder() : std::nullopt;
  if (!folder || folder->isEmpty()) {
    pushToPage({{QStringLiteral("kind"), QStringLiteral("cancelled")}});
    return;
  }
  bindFolder(QDir::cleanPath(*folder));
}

void PersonaFolderSyncer::bindFolder(const QString& rootPath) {
  const QString canonical = syncerCanonical(rootPath);
  if (const QString refused = rootRefusal(canonical); !refused.isEmpty()) {
    AppLogger::shared().log(kSyncerTag, QStringLiteral("不关联这个文件夹：") + refused,
                            AppLogger::Level::warn);
    pushError(QStringLiteral("没能关联这个文件夹：") + refused);
    return;
  }
  const OwnerStamp stamp = ownerNow();
  environment_.deviceName(
      this, guarded(this, [this, rootPath, canonical, stamp](const QString& name) {
        if (!stillOwns(stamp)) return;
        const QString device = name.trimmed().isEmpty() ? QStringLiteral("Linux") : name;
        client_.createBinding(
            rootPath, device, guarded(this, [this, canonical, stamp](const PersonaLocalWire& wire) {
              if (!authenticated_ || !stillOwns(stamp)) {
                syncerInfo(QStringLiteral("关联文件夹的回复到的时候已经退出或换了账号，丢弃"));
                return;
              }
              if (!wire.ok) {
                pushError(QStringLiteral("没能关联这个文件夹：") + wire.message);
                return;
              }
              std::optional<PersonaLocalBinding> binding = PersonaLocalBinding::fromJSON(wire.data);
              if (!binding) {
                pushError(QStringLiteral("关联成功了，但服务端回的内容读不出来，请刷新后重试"));
                return;
              }
              binding->isThisDevice = true;
              if (syncerCanonical(binding->rootPath) != canonical) {
                pushError(
                    QStringLiteral("关联成功了，但服务端回的文件夹不是选的那个，没有开始同步"),
                    binding->bindingId);
                return;
              }
              picked_.remember(binding->bindingId, canonical);
              if (!watches_.contains(binding->bindingId)) startWatch(*binding);
              pushToPage({{QStringLiteral("kind"), QStringLiteral("bound")},
                          {QStringLiteral("bindingId"), binding->bindingId}});
              requestRound(binding->bindingId, PersonaLocalSyncKind::full);
            }));
      }));
}

QList<PersonaLocalBinding> PersonaFolderSyncer::pickedHere(
    const QList<PersonaLocalBinding>& listed) {
  QList<PersonaLocalBinding> kept;
  for (const PersonaLocalBinding& binding : listed) {
    const QString canonical = syncerCanonical(binding.rootPath);
    QString why = rootRefusal(canonical);
    if (why.isEmpty() && !picked_.isPicked(binding.bindingId, canonical))
      why = QStringLiteral("这台电脑没有选过这个文件夹");
    if (why.isEmpty()) {
      // From here on the binding names the root that was checked (the one picked here), never
      // the listed path again: a link there may lead elsewhere by the next round.
      PersonaLocalBinding checked = binding;
      checked.rootPath = canonical;
      kept.append(checked);
      continue;
    }
    const QString key = QString::number(binding.bindingId) + QLatin1Char('\n') + binding.rootPath;
    if (ignoredLogged_.contains(key)) continue;
    ignoredLogged_.insert(key);
    AppLogger::shared().log(
        kSyncerTag,
        QStringLiteral("不同步服务端列出的 binding=%1：%2").arg(binding.bindingId).arg(why),
        AppLogger::Level::warn);
  }
  return kept;
}

QString PersonaFolderSyncer::rootRefusal(const QString& canonicalRoot) const {
  return PersonaPickedRoots::refusal(canonicalRoot, syncerCanonical(QDir::homePath()),
                                     environment_.isProtectedLocation);
}

OwnerStamp PersonaFolderSyncer::ownerNow() const {
  return environment_.owner ? environment_.owner->ownerStamp() : OwnerStamp{};
}

bool PersonaFolderSyncer::stillOwns(const OwnerStamp& stamp) const {
  return !environment_.owner || environment_.owner->ownsWork(stamp);
}
