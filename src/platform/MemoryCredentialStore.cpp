#include "platform/MemoryCredentialStore.h"

#include <QMutexLocker>

std::optional<QString> MemoryCredentialStore::read(const QString& account) {
  QMutexLocker lock(&mutex_);
  const auto it = values_.constFind(account);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}

void MemoryCredentialStore::write(const QString& account, const QString& value, Completion done) {
  {
    QMutexLocker lock(&mutex_);
    values_.insert(account, value);
  }
  if (done) done(Outcome::stored);
}

void MemoryCredentialStore::remove(const QString& account, Completion done) {
  {
    QMutexLocker lock(&mutex_);
    values_.remove(account);
  }
  if (done) done(Outcome::stored);
}
