#pragma once

#include <QStringList>

// The temporary files of atomic writes (".<name>.velto-<hex>.tmp") that a crash in the middle
// of a write left in a folder the app writes into: a write that ends removes its own, so these
// stay for good unless swept. Swept once at start, off the main thread, with the agent's rule
// for a bound folder (StaleTemporaries: regular files of exactly that form, older than two
// minutes), together with the settings store's temporaries of earlier builds
// (".<name>.velto-<hex>"), and at the top of the private temporary folder what writers leave
// there by names of their own (a staged diagnostic upload, an asset's preview copy) once as
// stale. The user's own folders are not walked here: an office document's
// leftovers go when it is next opened, a bound folder's when the agent first changes it.
namespace LeftoverTemporaries {

// Every folder of the app's own writes: configuration, data, cache, the settings store's, the
// logs, `~/.velto` (the skills folder and the computer-use lock), the private temporary folder,
// and the browsers' folders of the bridge's manifests.
QStringList ownFolders();
// Removes the leftovers below each existing folder and returns how many. Any thread; it logs
// nothing, as a worker may still run it once the app's logger is gone at quit.
int sweep(const QStringList& folders);
// Removes what a diagnostic bundle's export left at the top of the user's `folder` (the
// desktop) when a crash came before its rename, once stale; nothing else there, nothing below.
// Returns how many. Any thread.
int sweepBundleExports(const QString& folder);

}  // namespace LeftoverTemporaries
