#include "platform/KeychainCredentialStore.h"

#include <QMutexLocker>
#include <QThread>
#include <QtGlobal>

#include <qt6keychain/keychain.h>

#include <future>

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)),
      timeout_(timeout),
      worker_(std::make_unique<QThread>()),
      context_(std::make_unique<QObject>()) {
  worker_->setObjectName(QStringLiteral("CredentialStore"));
  context_->moveToThread(worker_.get());
  worker_->start();
}

KeychainCredentialStore::~KeychainCredentialStore() {
  worker_->quit();
  worker_->wait();
}

std::optional<QString> KeychainCredentialStore::read(const QString& account) {
  {
    QMutexLocker lock(&knownMutex_);
    if (known_.contains(account) || !backendAvailable_) return cache_.read(account);
  }
  QString value;
  const Outcome outcome = readFromBackend(account, &value);
  QMutexLocker lock(&knownMutex_);
  // A write that raced with this read is newer than what the backend returned.
  if (!known_.contains(account)) {
    if (outcome == Outcome::Found) cache_.write(account, value);
    if (outcome != Outcome::Unavailable) known_.insert(account);
  }
  return cache_.read(account);
}

bool KeychainCredentialStore::write(const QString& account, const QString& value) {
  {
    QMutexLocker lock(&knownMutex_);
    cache_.write(account, value);
    known_.insert(account);
  }
  writeToBackend(account, value);
  return true;
}

bool KeychainCredentialStore::remove(const QString& account) {
  {
    QMutexLocker lock(&knownMutex_);
    cache_.remove(account);
    known_.insert(account);
  }
  writeToBackend(account, std::nullopt);
  return true;
}

KeychainCredentialStore::Outcome KeychainCredentialStore::readFromBackend(const QString& account,
                                                                          QString* value) {
  struct Result {
    QKeychain::Error error = QKeychain::NoError;
    QString text;
    QString errorString;
  };
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  QMetaObject::invokeMethod(
      context_.get(),
      [service = service_, account, promise] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setAutoDelete(true);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) {
          auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
          promise->set_value({read->error(), read->textData(), read->errorString()});
        });
        job->start();
      },
      Qt::QueuedConnection);

  if (future.wait_for(timeout_) != std::future_status::ready) {
    markUnavailable(QStringLiteral("no answer within the time limit"));
    return Outcome::Unavailable;
  }
  const Result result = future.get();
  switch (result.error) {
    case QKeychain::NoError:
      *value = result.text;
      return Outcome::Found;
    case QKeychain::EntryNotFound:
      return Outcome::Missing;
    default:
      markUnavailable(result.errorString);
      return Outcome::Unavailable;
  }
}

void KeychainCredentialStore::writeToBackend(const QString& account,
                                             const std::optional<QString>& value) {
  if (!backendAvailable_) return;
  QMetaObject::invokeMethod(
      context_.get(),
      [this, service = service_, account, value] {
        QKeychain::Job* job = nullptr;
        if (value) {
          auto* write = new QKeychain::WritePasswordJob(service);
          write->setTextData(*value);
          job = write;
        } else {
          job = new QKeychain::DeletePasswordJob(service);
        }
        job->setAutoDelete(true);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, [this](QKeychain::Job* finished) {
          const auto error = finished->error();
          if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
            markUnavailable(finished->errorString());
        });
        job->start();
      },
      Qt::QueuedConnection);
}

void KeychainCredentialStore::markUnavailable(const QString& reason) {
  if (backendAvailable_.exchange(false))
    qWarning("Secret Service unavailable (%s); credentials are kept in memory for this run",
             qUtf8Printable(reason));
}
