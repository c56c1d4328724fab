#include "platform/MemoryCredentialStore.h"

#include <QMutexLocker>

std::optional<QString> MemoryCredentialStore::read(const QString& account) {
  QMutexLocker lock(&mutex_);
  const auto it = values_.constFind(account);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}

bool MemoryCredentialStore::write(const QString& account, const QString& value) {
  QMutexLocker lock(&mutex_);
  values_.insert(account, value);
  return true;
}

bool MemoryCredentialStore::remove(const QString& account) {
  QMutexLocker lock(&mutex_);
  values_.remove(account);
  return true;
}
