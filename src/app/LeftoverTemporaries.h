#pragma once

#include <QStringList>

// The temporary files of atomic writes (".<name>.velto-<hex>.tmp") that a crash in the middle
// of a write left in the app's own folders: a write that ends removes its own, so these stay
// for good unless swept. Swept once at start, off the main thread, with the agent's rule for a
// bound folder (StaleTemporaries: regular files of exactly that form, older than two minutes),
// together with the settings store's temporaries of earlier builds (".<name>.velto-<hex>").
namespace LeftoverTemporaries {

// The configuration, data and cache folders of the app.
QStringList ownFolders();
// Removes the leftovers below each existing folder and returns how many. Any thread; it logs
// nothing, as a worker may still run it once the app's logger is gone at quit.
int sweep(const QStringList& folders);

}  // namespace LeftoverTemporaries
