#pragma once

#include "platform/CredentialStore.h"

#include <chrono>
#include <functional>
#include <memory>

// The Secret Service (through QtKeychain) with a memory cache in front of it. Keychain jobs
// run on one worker thread shared by every store of the process, for the life of the process
// (QtKeychain runs all jobs through an executor bound to the thread of the first one).
//
// Reads answer from the cache: on the main thread at once, elsewhere after waiting at most
// `timeout` for a read of the keyring still under way. An answer that comes after the time
// limit still fills the cache, and tells whenAnsweredLate's waiters. Writes and removals always
// go to the keyring, one after the other, and report whether it confirmed them; when it does not answer, the values are kept in
// memory for the run, never in a plain file. A removal stays listed in `pendingRemovalsFile`
// until confirmed, and is made again by the next store of the same service, which reads that
// account as absent meanwhile.
class KeychainCredentialStore : public CredentialStore {
 public:
  // Receives the one notice per store that the keyring does not answer.
  using LogSink = std::function<void(const QString& message)>;

  // Without `logWarning` the notice goes to qWarning; without `pendingRemovalsFile` the list
  // lives in defaultPendingRemovalsFile().
  explicit KeychainCredentialStore(QString service,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                   LogSink logWarning = {}, QString pendingRemovalsFile = {});
  ~KeychainCredentialStore() override;

  std::optional<QString> read(const QString& account) override;
  void write(const QString& account, const QString& value, Completion done = {}) override;
  void remove(const QString& account, Completion done = {}) override;
  void writeAll(const QList<std::pair<QString, QString>>& values,
                std::function<void(const QString& account, Outcome)> done = {}) override;

  void preload(const QStringList& accounts) override;
  bool isLoaded() const override;
  void whenLoaded(QObject* context, std::function<void()> ready) override;
  void whenAnsweredLate(QObject* context, std::function<void()> ready) override;
  bool isStored(const QString& account) const override;

  bool flush(std::chrono::milliseconds limit) override;
  void flush(std::chrono::milliseconds limit, QObject* context,
             std::function<void(bool stored)> done) override;

  // False after the keyring failed or did not answer in time, until it next answers.
  bool isBackendAvailable() const;

  // `~/.corvan_client/pending_credential_removals.json`.
  static QString defaultPendingRemovalsFile();

 private:
  struct State;
  // Shared with the jobs under way, which may finish after the store is gone.
  std::shared_ptr<State> state_;
};
