#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWebEngineProfile;

// The page storage (localStorage, sessionStorage) the service's sites keep in the app's web
// profile, where the identity script leaves the device token for older pages. A sign-out clears
// it at once for every open page, and asks for the storage files to go at the next start: the
// engine's files keep removed values until it compacts them. Main thread.
namespace WebOriginStorage {

// Clears the storage of each origin ("https://host[:port]") through a hidden page of that origin
// that loads nothing; `done` hears how many were cleared.
void clear(QWebEngineProfile* profile, const QStringList& origins, QObject* context,
           std::function<void(int cleared)> done = {});

// Marks the profile under `storageRoot` (WebProfile's folder) for a wipe of its page storage.
void wipeAtNextStart(const QString& storageRoot);
// Before the profile is made: when marked, removes its page storage folders and the mark. Whether
// a wipe ran.
bool wipeIfAsked(const QString& storageRoot);

}  // namespace WebOriginStorage
