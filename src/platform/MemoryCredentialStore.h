#pragma once

#include "platform/CredentialStore.h"

#include <QHash>
#include <QMutex>

// Credentials kept for the life of the process only: the store of tests. Every change counts
// as stored at once, inside the call.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<QString> read(const QString& account) override;
  void write(const QString& account, const QString& value, Completion done = {}) override;
  void remove(const QString& account, Completion done = {}) override;

 private:
  QMutex mutex_;
  QHash<QString, QString> values_;
};
