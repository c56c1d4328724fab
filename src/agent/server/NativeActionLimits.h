#pragma once

#include <QtGlobal>

#include <chrono>

// Every size, count and time limit of the local actions, in one place.
namespace NativeActionLimits {

// The loopback port of the local action server.
inline constexpr quint16 serverPort = 9123;
// The largest request body the local action server reads.
inline constexpr qint64 requestBodyMaxBytes = 1024 * 1024;
// How deep a chain of symbolic links is followed before the path is refused.
inline constexpr int symbolicLinkDepth = 32;

// file_read refuses files above 5 MiB before reading them.
inline constexpr qint64 fileReadMaxBytes = 5 * 1024 * 1024;
// Files above 50 MiB are overwritten without a snapshot copy.
inline constexpr qint64 snapshotMaxBytes = 50 * 1024 * 1024;
// Copies kept per source file in the snapshot store.
inline constexpr int snapshotCopiesKept = 10;

inline constexpr int searchDefaultResults = 50;
inline constexpr std::chrono::seconds searchTimeLimit{20};
inline constexpr int scanDefaultEntries = 3000;
// How long a file-changing action waits for a snapshot of its folder that is being taken.
inline constexpr std::chrono::milliseconds snapshotWait{10000};

// How long an input action waits for another one of this process to finish.
inline constexpr std::chrono::seconds computerUseTurnWait{5};
// How long an action waits for the main thread (clipboard, screens, opening files).
inline constexpr std::chrono::seconds mainThreadWait{5};
// Wheel notches one scroll may turn.
inline constexpr int scrollMaxAmount = 100;
// The indicator stays this long after the last input action, so it does not flicker.
inline constexpr std::chrono::milliseconds indicatorLinger{1500};
// The outside tool's screenshot requests are looked for this often.
inline constexpr std::chrono::milliseconds screenshotPollInterval{200};

}  // namespace NativeActionLimits
