#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWebEngineProfile;

// The page storage (localStorage, sessionStorage) the service's sites keep in the app's web
// profile, where the identity script leaves the device token for older pages. A sign-out clears
// it at once for every open page and then deletes the storage files, since the engine's files
// keep removed values until it compacts them; it also marks them to go again at the next start,
// before the profile is made. Main thread.
namespace WebOriginStorage {

// Clears the storage of each origin ("https://host[:port]") through a hidden page of that origin
// that loads nothing; `done` hears how many were cleared.
void clear(QWebEngineProfile* profile, const QStringList& origins, QObject* context,
           std::function<void(int cleared)> done = {});

// Marks the profile under `storageRoot` (WebProfile's folder) for a wipe of its page storage.
void wipeAtNextStart(const QString& storageRoot);
// Deletes the profile's page storage folders now, while the profile runs: the engine keeps what
// its open pages hold in memory, and their old values leave the disk.
void wipeNow(const QString& storageRoot);
// Before the profile is made: when marked, removes its page storage folders and the mark. Whether
// a wipe ran.
bool wipeIfAsked(const QString& storageRoot);

}  // namespace WebOriginStorage
