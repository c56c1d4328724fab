#include "platform/KeychainCredentialStore.h"

#include "platform/Paths.h"
#include "platform/PendingCredentialRemovals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

QThread* credentialWorker = nullptr;

void stopCredentialWorker() {
  credentialWorker->quit();
  credentialWorker->wait(QDeadlineTimer(std::chrono::seconds(1)));
}

// Made once and kept until the application object goes: QtKeychain's job executor lives on
// the thread of the first job ever started, so a second store must not bring its own thread.
QThread* sharedCredentialWorker() {
  static std::once_flag started;
  std::call_once(started, [] {
    credentialWorker = new QThread;
    credentialWorker->setObjectName(QStringLiteral("CredentialStore"));
    credentialWorker->start();
    qAddPostRoutine(stopCredentialWorker);
  });
  return credentialWorker;
}

bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Queues `call` to the thread of `context`; where there is no such object, runs it here.
void runOn(QObject* context, std::function<void()> call) {
  if (!context) {
    call();
    return;
  }
  QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace

struct KeychainCredentialStore::State : std::enable_shared_from_this<State> {
  enum class Account { loading, unread, known };

  struct LoadWaiter {
    QPointer<QObject> context;
    std::function<void()> ready;
  };
  struct FlushWaiter {
    quint64 id = 0;
    QPointer<QObject> context;
    std::function<void(bool)> done;
  };

  QString service;
  std::chrono::milliseconds timeout{};
  LogSink logWarning;
  QString removalsFile;
  QObject* context = nullptr;  // on the worker: jobs and timers start from here

  mutable std::mutex mutex;
  std::condition_variable changed;
  QHash<QString, Account> accounts;
  QHash<QString, QString> values;
  // Accounts whose latest change the keyring has not confirmed, and which change is the latest.
  QSet<QString> unconfirmed;
  QHash<QString, quint64> latestChange;
  quint64 changes = 0;
  QStringList pendingRemovals;
  int jobsUnderWay = 0;
  QList<LoadWaiter> loadWaiters;
  // Reads given up on whose answer is still to come, and who waits for it.
  QSet<QString> late;
  QList<LoadWaiter> lateWaiters;
  QList<FlushWaiter> flushWaiters;
  quint64 flushWaiterIds = 0;
  bool warned = false;
  std::atomic<bool> available{true};

  bool anyLoading() const {
    for (Account account : accounts)
      if (account == Account::loading) return true;
    return false;
  }

  bool everythingStored() const { return jobsUnderWay == 0 && unconfirmed.isEmpty(); }

  // Called with `mutex` held after any change of the above.
  void settled() {
    changed.notify_all();
    if (!anyLoading()) {
      for (const LoadWaiter& waiter : std::exchange(loadWaiters, {}))
        if (waiter.context) runOn(waiter.context, waiter.ready);
    }
    if (jobsUnderWay == 0) {
      const bool stored = unconfirmed.isEmpty();
      for (const FlushWaiter& waiter : std::exchange(flushWaiters, {}))
        if (waiter.context) runOn(waiter.context, [done = waiter.done, stored] { done(stored); });
    }
  }

  void warnOnce(const QString& reason) {
    available = false;
    {
      std::lock_guard guard(mutex);
      if (std::exchange(warned, true)) return;
    }
    const QString message = QStringLiteral("Secret Service unavailable (") + reason +
                            QStringLiteral("); credentials are kept in memory until it answers");
    if (logWarning)
      logWarning(message);
    else
      qWarning("%s", qUtf8Printable(message));
  }

  // With `mutex` held.
  void startRead(const QString& account) {
    accounts.insert(account, Account::loading);
    QMetaObject::invokeMethod(
        context,
        [self = shared_from_this(), account] {
          auto* job = new QKeychain::ReadPasswordJob(self->service);
          job->setAutoDelete(true);
          job->setKey(account);
          QObject::connect(job, &QKeychain::Job::finished, [self, account](QKeychain::Job* done) {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(done);
            self->finishRead(account, read->error(), read->textData(), read->errorString());
          });
          job->start();
          QTimer::singleShot(self->timeout, self->context,
                             [self, account] { self->giveUpReading(account); });
        },
        Qt::QueuedConnection);
  }

  void finishRead(const QString& account, QKeychain::Error error, const QString& text,
                  const QString& errorString) {
    const bool answered = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    // Known before anyone waiting for the load hears of it.
    if (answered)
      available = true;
    else
      warnOnce(errorString);
    {
      std::lock_guard guard(mutex);
      // A change made meanwhile is newer than what the keyring answered.
      if (accounts.value(account) != Account::known) {
        if (error == QKeychain::NoError) values.insert(account, text);
        accounts.insert(account, answered ? Account::known : Account::unread);
      }
      if (late.remove(account) && late.isEmpty()) {
        for (const LoadWaiter& waiter : std::exchange(lateWaiters, {}))
          if (waiter.context) runOn(waiter.context, waiter.ready);
      }
      settled();
    }
  }

  void giveUpReading(const QString& account) {
    {
      std::lock_guard guard(mutex);
      if (accounts.value(account) != Account::loading) return;
      accounts.insert(account, Account::unread);
      late.insert(account);
    }
    // The notice comes before those waiting for the load are told it ended.
    warnOnce(QStringLiteral("no answer within %1 ms").arg(timeout.count()));
    std::lock_guard guard(mutex);
    settled();
  }

  struct Change {
    QString account;
    std::optional<QString> value;  // none removes the account
    quint64 id = 0;
    Completion done;
  };

  // With `mutex` held: the change counts as under way from here on.
  Change registerChange(const QString& account, const std::optional<QString>& value,
                        Completion done) {
    accounts.insert(account, Account::known);
    const quint64 change = ++changes;
    latestChange.insert(account, change);
    unconfirmed.insert(account);
    ++jobsUnderWay;
    return {account, value, change, std::move(done)};
  }

  // With `mutex` held.
  void startChanges(QList<Change> batch) {
    QMetaObject::invokeMethod(
        context, [self = shared_from_this(), batch = std::move(batch)] { self->sendInTurn(batch); },
        Qt::QueuedConnection);
  }

  // On the worker: one change after the other. Once the keyring failed one (a dismissed unlock
  // prompt, say), the rest are not sent, so the user is not asked again for each of them.
  void sendInTurn(QList<Change> batch) {
    if (batch.isEmpty()) return;
    const Change change = batch.takeFirst();
    QKeychain::Job* job = nullptr;
    if (change.value) {
      auto* write = new QKeychain::WritePasswordJob(service);
      write->setTextData(*change.value);
      job = write;
    } else {
      job = new QKeychain::DeletePasswordJob(service);
    }
    job->setAutoDelete(true);
    job->setKey(change.account);
    QObject::connect(
        job, &QKeychain::Job::finished,
        [self = shared_from_this(), change, rest = std::move(batch)](QKeychain::Job* finished) {
          const bool confirmed = finished->error() == QKeychain::NoError ||
                                 (!change.value && finished->error() == QKeychain::EntryNotFound);
          if (confirmed)
            self->available = true;
          else
            self->warnOnce(finished->errorString());
          self->finishChange(change, confirmed);
          if (confirmed) {
            self->sendInTurn(rest);
          } else {
            for (const Change& skipped : rest) self->finishChange(skipped, false);
          }
        });
    job->start();
  }

  void finishChange(const Change& change, bool confirmed) {
    {
      std::lock_guard guard(mutex);
      --jobsUnderWay;
      // Only the latest change of an account decides; an earlier one confirmed says nothing
      // about a removal queued after it.
      if (confirmed && latestChange.value(change.account) == change.id) {
        unconfirmed.remove(change.account);
        if (pendingRemovals.removeAll(change.account) > 0) saveRemovals();
      }
      settled();
    }
    if (change.done) {
      const Outcome outcome = confirmed ? Outcome::stored : Outcome::memoryOnly;
      runOn(QCoreApplication::instance(), [done = change.done, outcome] { done(outcome); });
    }
  }

  // With `mutex` held.
  void saveRemovals() { PendingCredentialRemovals::write(removalsFile, service, pendingRemovals); }

  void expireFlush(quint64 id) {
    std::lock_guard guard(mutex);
    for (qsizetype i = 0; i < flushWaiters.size(); ++i) {
      if (flushWaiters.at(i).id != id) continue;
      const FlushWaiter waiter = flushWaiters.takeAt(i);
      if (waiter.context) runOn(waiter.context, [done = waiter.done] { done(false); });
      return;
    }
  }
};

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout,
                                                 LogSink logWarning, QString pendingRemovalsFile)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.service = std::move(service);
  s.timeout = timeout;
  s.logWarning = std::move(logWarning);
  s.removalsFile =
      pendingRemovalsFile.isEmpty() ? defaultPendingRemovalsFile() : std::move(pendingRemovalsFile);
  s.context = new QObject;
  s.context->moveToThread(sharedCredentialWorker());

  // A sign-out the keyring missed last time is finished first; until then the account reads
  // as absent, so the signed-out user is never signed in again from the keyring.
  std::lock_guard guard(s.mutex);
  s.pendingRemovals = PendingCredentialRemovals::read(s.removalsFile, s.service);
  QList<State::Change> removals;
  for (const QString& account : std::as_const(s.pendingRemovals))
    removals.append(s.registerChange(account, std::nullopt, {}));
  if (!removals.isEmpty()) s.startChanges(std::move(removals));
}

KeychainCredentialStore::~KeychainCredentialStore() {
  // After the calls already queued to it, so jobs asked for before still start.
  state_->context->deleteLater();
}

std::optional<QString> KeychainCredentialStore::read(const QString& account) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.accounts.contains(account)) s.startRead(account);
  // The main thread never waits for the keyring; neither does the worker, which answers it.
  if (!onMainThread() && QThread::currentThread() != sharedCredentialWorker())
    s.changed.wait_for(lock, s.timeout,
                       [&] { return s.accounts.value(account) != State::Account::loading; });
  const auto it = s.values.constFind(account);
  if (it == s.values.constEnd()) return std::nullopt;
  return *it;
}

void KeychainCredentialStore::write(const QString& account, const QString& value, Completion done) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  s.values.insert(account, value);
  s.startChanges({s.registerChange(account, value, std::move(done))});
}

void KeychainCredentialStore::writeAll(const QList<std::pair<QString, QString>>& values,
                                       std::function<void(const QString& account, Outcome)> done) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  QList<State::Change> batch;
  for (const auto& [account, value] : values) {
    s.values.insert(account, value);
    Completion report;
    if (done) report = [done, account = account](Outcome outcome) { done(account, outcome); };
    batch.append(s.registerChange(account, value, std::move(report)));
  }
  if (!batch.isEmpty()) s.startChanges(std::move(batch));
}

void KeychainCredentialStore::remove(const QString& account, Completion done) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  s.values.remove(account);
  // Written down before the keyring is asked, so that quitting or crashing meanwhile still
  // leaves the removal to the next start.
  if (!s.pendingRemovals.contains(account)) {
    s.pendingRemovals.append(account);
    s.saveRemovals();
  }
  s.startChanges({s.registerChange(account, std::nullopt, std::move(done))});
}

void KeychainCredentialStore::preload(const QStringList& accounts) {
  State& s = *state_;
  std::lock_guard guard(s.mutex);
  for (const QString& account : accounts)
    if (!s.accounts.contains(account)) s.startRead(account);
}

bool KeychainCredentialStore::isLoaded() const {
  std::lock_guard guard(state_->mutex);
  return !state_->anyLoading();
}

void KeychainCredentialStore::whenLoaded(QObject* context, std::function<void()> ready) {
  State& s = *state_;
  if (!context) context = QCoreApplication::instance();
  {
    std::lock_guard guard(s.mutex);
    if (s.anyLoading()) {
      s.loadWaiters.append({context, std::move(ready)});
      return;
    }
  }
  if (!context || QThread::currentThread() == context->thread())
    ready();
  else
    runOn(context, std::move(ready));
}

void KeychainCredentialStore::whenAnsweredLate(QObject* context, std::function<void()> ready) {
  State& s = *state_;
  if (!context) context = QCoreApplication::instance();
  std::lock_guard guard(s.mutex);
  if (!s.late.isEmpty()) s.lateWaiters.append({context, std::move(ready)});
}

bool KeychainCredentialStore::isStored(const QString& account) const {
  std::lock_guard guard(state_->mutex);
  return state_->accounts.value(account, State::Account::loading) == State::Account::known &&
         !state_->unconfirmed.contains(account);
}

bool KeychainCredentialStore::flush(std::chrono::milliseconds limit) {
  State& s = *state_;
  if (QThread::currentThread() == sharedCredentialWorker()) return false;
  std::unique_lock lock(s.mutex);
  s.changed.wait_for(lock, limit, [&] { return s.jobsUnderWay == 0; });
  return s.everythingStored();
}

void KeychainCredentialStore::flush(std::chrono::milliseconds limit, QObject* context,
                                    std::function<void(bool stored)> done) {
  State& s = *state_;
  if (!context) context = QCoreApplication::instance();
  bool stored = false;
  {
    std::lock_guard guard(s.mutex);
    if (s.jobsUnderWay > 0) {
      const quint64 id = ++s.flushWaiterIds;
      s.flushWaiters.append({id, context, std::move(done)});
      QMetaObject::invokeMethod(
          s.context,
          [self = state_, limit, id] {
            QTimer::singleShot(limit, self->context, [self, id] { self->expireFlush(id); });
          },
          Qt::QueuedConnection);
      return;
    }
    stored = s.everythingStored();
  }
  if (!context || QThread::currentThread() == context->thread())
    done(stored);
  else
    runOn(context, [done = std::move(done), stored] { done(stored); });
}

bool KeychainCredentialStore::isBackendAvailable() const {
  return state_->available;
}

QString KeychainCredentialStore::defaultPendingRemovalsFile() {
  return Paths::configDirectory() + QStringLiteral("/pending_credential_removals.json");
}
