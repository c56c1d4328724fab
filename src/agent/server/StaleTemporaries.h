#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The temporary files of the agent's atomic writes (BeneathFile::temporaryName) that a crash
// left in a bound folder: a write that ends removes its own, so only a process that died in the
// middle of one leaves one behind, hidden and for good. They are swept from a bound folder when
// a file change first touches it (again when a later change comes after `sweepInterval`).
//
// Only what is certainly such a leftover is removed: a regular file (links are never followed
// nor removed, folders never entered through a link) whose name has exactly the temporary
// form, and whose modification time is older than `minAge`. The age stands in for "no write
// has it open": a live write creates its temporary, fills it and renames it within one action,
// each write moving the time on, whereas which files another process holds open cannot be
// learned reliably. Should a write stall that long all the same, losing its temporary makes
// that write fail and leaves the original file whole. Any thread.
namespace StaleTemporaries {

// Leftovers younger than this stay: no live write is ever that old.
inline constexpr std::chrono::seconds minAge{120};
// A folder is swept at most this often.
inline constexpr std::chrono::minutes sweepInterval{10};
// The walk: folders at most this deep below the bound folder, at most this many entries.
inline constexpr int maxDepth = 8;
inline constexpr int maxEntries = 20000;

// Removes the leftovers beneath `root` (canonical) older than `age` at `nowSecs` (seconds since
// the epoch, with a fraction); returns how many were removed. Skips ".git", ".svn" and
// "node_modules". `isLeftover` says which names count (by default the temporary form alone).
using NameTest = bool (*)(const QByteArray& entry);
int sweep(const QString& root, std::chrono::seconds age, double nowSecs,
          NameTest isLeftover = nullptr);

// Sweeps `root` unless it was swept less than `sweepInterval` before `now` in this process;
// logs what it removed. Returns how many were removed (0 also when it was not due).
int sweepIfDue(const QString& root, std::chrono::steady_clock::time_point now);

}  // namespace StaleTemporaries
