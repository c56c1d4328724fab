#pragma once

#include "platform/CredentialStore.h"
#include "platform/MemoryCredentialStore.h"

#include <QSet>

#include <atomic>
#include <chrono>
#include <memory>

class QThread;
class QObject;

// The Secret Service (through QtKeychain) with a memory cache in front of it. Keychain jobs
// run on a worker thread; a first read waits for it at most `timeout`, later reads come from
// the cache and writes go through in the background. When no Secret Service answers, the
// store logs that once and keeps the values in memory for the run, never in a plain file.
class KeychainCredentialStore : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString service,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(3));
  ~KeychainCredentialStore() override;

  std::optional<QString> read(const QString& account) override;
  bool write(const QString& account, const QString& value) override;
  bool remove(const QString& account) override;

  // False once the Secret Service failed to answer; values then live in memory only.
  bool isBackendAvailable() const { return backendAvailable_; }

 private:
  enum class Outcome { Found, Missing, Unavailable };
  Outcome readFromBackend(const QString& account, QString* value);
  void writeToBackend(const QString& account, const std::optional<QString>& value);
  void markUnavailable(const QString& reason);

  const QString service_;
  const std::chrono::milliseconds timeout_;
  std::unique_ptr<QThread> worker_;
  std::unique_ptr<QObject> context_;
  MemoryCredentialStore cache_;
  QMutex knownMutex_;
  QSet<QString> known_;  // accounts whose backend value is already in the cache
  std::atomic<bool> backendAvailable_{true};
};
