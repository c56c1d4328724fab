#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QObject;

// Where secrets and identifiers of the signed-in user live. Reads answer from what the store
// holds now and never wait on the main thread; a write or removal takes effect for reads at
// once and reports later whether it reached lasting storage.
class CredentialStore {
 public:
  // What became of a write or removal.
  enum class Outcome { stored, memoryOnly };
  // Runs on the main thread, or at once inside the call for a store that needs no waiting.
  using Completion = std::function<void(Outcome)>;

  virtual ~CredentialStore();

  // The value held under `account`, or none.
  virtual std::optional<QString> read(const QString& account) = 0;
  // Holds `value` under `account`; `done` learns whether lasting storage confirmed it.
  virtual void write(const QString& account, const QString& value, Completion done = {}) = 0;
  // Forgets `account`; removing a missing account succeeds.
  virtual void remove(const QString& account, Completion done = {}) = 0;
  // Holds each (account, value) as write does, with one visit to lasting storage: the rest go
  // once it took the first, so a locked keyring asks the user once; after one it did not take,
  // the rest stay in memory without asking again. `done` learns each account's outcome.
  virtual void writeAll(const QList<std::pair<QString, QString>>& values,
                        std::function<void(const QString& account, Outcome)> done = {});

  // Starts reading `accounts` from lasting storage, so that later reads find them loaded.
  virtual void preload(const QStringList& accounts);
  // Whether no read of lasting storage is still under way (answered, or given up).
  virtual bool isLoaded() const;
  // Runs `ready` on the thread of `context` (the application object when null) once
  // isLoaded() holds; at once when it holds and this is that thread. Dropped when `context` is
  // gone first.
  virtual void whenLoaded(QObject* context, std::function<void()> ready);
  // Runs `ready` as whenLoaded does once the reads that isLoaded() stopped waiting for (no answer
  // in time) have finished after all; never when it waited for none.
  virtual void whenAnsweredLate(QObject* context, std::function<void()> ready);
  // Whether lasting storage itself holds what a read of `account` returns.
  virtual bool isStored(const QString& account) const;

  // Blocks the calling thread at most `limit` for the writes and removals under way; returns
  // whether every change of this run reached lasting storage. For the quit path only.
  virtual bool flush(std::chrono::milliseconds limit);
  // The same without blocking: `done` runs on the thread of `context` (as for whenLoaded).
  virtual void flush(std::chrono::milliseconds limit, QObject* context,
                     std::function<void(bool stored)> done);
};
