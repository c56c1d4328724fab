#pragma once

#include "platform/CredentialStore.h"

#include <QHash>
#include <QMutex>

// Credentials kept for the life of the process only: the store of tests, and what the
// app falls back to when no Secret Service answers.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<QString> read(const QString& account) override;
  bool write(const QString& account, const QString& value) override;
  bool remove(const QString& account) override;

 private:
  QMutex mutex_;
  QHash<QString, QString> values_;
};
