#pragma once

#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/travel/TravelMessage.h"
#include "features/travel/TravelSessionSummary.h"
#include "state/TenantResettable.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <functional>

class ConfigManager;

using TravelSessionList = QList<TravelSessionSummary>;

// The saved travel conversations of the signed-in tenant: `index.json` in the tenant's folder
// of `baseDir` ("_default" without a tenant), most recently created first, at most 100. Every
// read and write of the file runs on one worker thread in the order asked; a load of an earlier
// account is dropped. A save or deletion asked before the account's list has been read waits
// for it, so the file is never rewritten from an empty list. Main thread.
class TravelSessionStore : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  struct Paths {
    QString dir;
    QString indexPath;
  };
  static constexpr int maxSessions = 100;
  static constexpr int maxTitleLength = 50;

  // Starts reading the current tenant's list.
  TravelSessionStore(ConfigManager& config, const QString& baseDir, QObject* parent = nullptr);
  // Waits for the queued file work.
  ~TravelSessionStore() override;

  VELTO_OBSERVABLE(TravelSessionList, sessions, setSessions, {})

 public:
  // Saves `messages` as session `id`: replaced in place when listed, else first. A conversation
  // without a user message is not saved.
  void save(const QUuid& id, const QList<TravelMessage>& messages);
  // Removes every entry with the summary's id and rewrites the file.
  void remove(const TravelSessionSummary& summary);
  // The account or tenant changed: the list empties at once and the new tenant's is read.
  void reloadForAccountChange();
  void resetForTenantChange() override { reloadForAccountChange(); }

  Paths paths() const;
  // Blocks until the queued file work is done; for tests and the app's end.
  void waitForIdle();

  // The title of a conversation whose first user message is `text`.
  static QString titleFor(const QString& text);

 private:
  struct Loaded {
    std::optional<TravelSessionList> sessions;
    // Entries without messages were left out, so the file should be rewritten.
    bool dropped = false;
    // The file is there but does not decode: it is kept aside before the next write.
    bool unreadable = false;
  };
  static Loaded loadIndex(const Paths& paths);
  void startLoad();
  void applyLoaded(const Loaded& loaded, quint64 generation, const OwnerStamp& stamp);
  // Runs `change` now when the list is read, else once it is.
  void whenLoaded(std::function<void()> change);
  void persist();

  ConfigManager& config_;
  QString baseDir_;
  mutable QMutex pathsLock_;
  Paths paths_;
  QThreadPool io_;
  quint64 generation_ = 0;
  bool loaded_ = false;
  bool indexUnreadable_ = false;
  QList<std::function<void()>> waitingForLoad_;
};
