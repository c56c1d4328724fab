#pragma once

#include <QByteArray>

// The one form of every temporary file the app makes beside a file it writes,
// ".<name>.velto-<hex>.tmp", so that a crash's leftovers are known by their name wherever they
// lie; a lock file a library keeps beside one (that name and ".lock") counts with it.
namespace TemporaryName {

// A new name of that form for a temporary of the file named `name` (no folder).
QByteArray beside(const QByteArray& name);
// Whether the entry name `entry` (no folder) has exactly that form, or is such a lock.
bool matches(const QByteArray& entry);
// Whether `entry` has the form the settings store's temporaries had in earlier builds,
// ".<name>.velto-<hex>" with no ending, or is such a lock. Only the app's own folders hold them.
bool matchesEarlierForm(const QByteArray& entry);

}  // namespace TemporaryName
