#pragma once

#include "chat/small/TenantSessionIndex.h"
#include "core/ObservableField.h"
#include "features/travel/TravelMessage.h"
#include "features/travel/TravelSessionSummary.h"
#include "state/TenantResettable.h"

#include <QObject>

#include <functional>

class ConfigManager;

using TravelSessionList = QList<TravelSessionSummary>;

// The saved travel conversations of the signed-in tenant: `index.json` in the tenant's folder
// of `baseDir` ("_default" without a tenant), most recently created first, at most 100, kept by
// a `TenantSessionIndex` (one worker for the file, a read of an earlier account dropped, changes
// asked before the account's list has been read made once it is). An index with an entry that
// does not decode is read as empty and set aside as ".bad" before the next write. Main thread.
class TravelSessionStore : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Paths = TenantSessionFolder::Paths;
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

  Paths paths() const { return index_.paths(); }
  // Blocks until the queued file work is done; for tests and the app's end.
  void waitForIdle() { index_.waitForIdle(); }

  // The title of a conversation whose first user message is `text`.
  static QString titleFor(const QString& text);

 private:
  static TenantSessionIndex<TravelSessionSummary>::Read readIndex(const Paths& paths);

  TenantSessionIndex<TravelSessionSummary> index_;
};
