#pragma once

#include "core/Background.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class ConfigManager;

// The folder of one tenant's saved sessions of a small chat inside `baseDir` ("_default"
// without a tenant) and its serial queue: "index.json" and a file per session. Every read and
// write of the folder runs on the queue in the order asked.
class TenantSessionFolder {
 public:
  struct Paths {
    QString dir;
    QString indexPath;
  };
  // What happens to an index that did not read whole before the next one replaces it: it may
  // still be mended by hand, so it is never written over.
  enum class SetAside {
    bad,    // renamed to "index.json.bad", replacing an earlier one
    dated,  // copied to "index.json.unreadable-<milliseconds>"
  };

  TenantSessionFolder(ConfigManager& config, const QString& baseDir, SetAside setAside);
  virtual ~TenantSessionFolder() = default;

  // The current tenant's folder; any thread.
  Paths paths() const;
  // "<dir>/<ID><suffix>" of the current tenant.
  QString sessionFile(const QString& idText, const QString& suffix) const;
  SerialQueue& queue() { return queue_; }
  // Blocks until the queued file work is done; for tests and the app's end.
  void waitForIdle() { queue_.waitForIdle(); }

 protected:
  // Follows the account to its tenant's folder.
  void moveToCurrentTenant();
  // Queues the index's replacement by `bytes`, setting the old file aside first when asked.
  void queueIndexWrite(const QByteArray& bytes, bool setAside);

  ConfigManager& config_;

 private:
  QString baseDir_;
  SetAside setAside_;
  mutable QMutex pathsLock_;
  Paths paths_;
  SerialQueue queue_;
};

// The index of a small chat's saved sessions, `Record` by `Record`, newest first as the chat
// orders them. The index is read on the queue for each account; a read of an earlier account is
// dropped. A change asked before the account's list has arrived waits for the queued read and
// takes the list first, so the file is never rewritten from an empty list. An index that did
// not read whole is set aside before the next write. The chat owns what its records hold and how
// they are titled; this holds when they are read and written. Main thread.
template <typename Record>
class TenantSessionIndex : public TenantSessionFolder {
 public:
  struct Read {
    QList<Record> sessions;
    // Some of the file could not be read: it is set aside before the next write.
    bool damaged = false;
    // The list differs from the file (entries left out or taken in): it is written back.
    bool rewrite = false;
  };
  struct Format {
    // Reads the index of `paths`; on the queue.
    std::function<Read(const Paths& paths)> read;
    std::function<QJsonValue(const Record& record)> toJson;
    // The list changed; main thread.
    std::function<void(const QList<Record>& sessions)> publish;
  };

  // Starts reading the current tenant's index. `guard` is the store that owns this index.
  TenantSessionIndex(ConfigManager& config, const QString& baseDir, SetAside setAside,
                     Format format, QObject* guard)
      : TenantSessionFolder(config, baseDir, setAside), format_(std::move(format)), guard_(guard) {
    startLoad();
  }
  ~TenantSessionIndex() override { waitForIdle(); }

  const QList<Record>& sessions() const { return sessions_; }
  bool isLoaded() const { return loaded_; }

  // The account or tenant changed: the list empties at once and the new tenant's is read.
  void reload() {
    moveToCurrentTenant();
    ++generation_;
    loaded_ = false;
    damaged_ = false;
    setList({});
    startLoad();
  }

  // Edits the list (once it is read), publishes and writes it.
  void change(const std::function<void(QList<Record>& sessions)>& edit) {
    ensureLoaded();
    QList<Record> list = sessions_;
    edit(list);
    setList(list);
    persist();
  }

  // Writes the list as it is.
  void persist() {
    QJsonArray entries;
    for (const Record& record : sessions_) entries.append(format_.toJson(record));
    queueIndexWrite(QJsonDocument(entries).toJson(QJsonDocument::Compact),
                    std::exchange(damaged_, false));
  }

 private:
  void startLoad() {
    const quint64 generation = generation_;
    queue().run(
        guard_, [read = format_.read, paths = paths()] { return read(paths); },
        [this, generation](Read read) {
          if (generation == generation_ && !loaded_) take(read);
        });
  }
  // A change before the queued read arrived would otherwise be overwritten by it.
  void ensureLoaded() {
    if (loaded_) return;
    waitForIdle();
    if (!loaded_) take(format_.read(paths()));
  }
  void take(const Read& read) {
    loaded_ = true;
    damaged_ = read.damaged;
    setList(read.sessions);
    if (read.rewrite) persist();
  }
  void setList(const QList<Record>& list) {
    sessions_ = list;
    if (format_.publish) format_.publish(sessions_);
  }

  Format format_;
  QPointer<QObject> guard_;
  QList<Record> sessions_;
  quint64 generation_ = 0;
  bool loaded_ = false;
  bool damaged_ = false;
};
