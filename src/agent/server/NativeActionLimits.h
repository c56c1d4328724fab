#pragma once

#include <QtGlobal>

#include <chrono>

// Every size, count and time limit of the local actions, in one place.
namespace NativeActionLimits {

// The loopback port of the local action server.
inline constexpr quint16 serverPort = 9123;
// The largest request body the local action server reads.
inline constexpr qint64 requestBodyMaxBytes = 1024 * 1024;
// The local action server's workers: each serves one connection whose whole request has come.
inline constexpr size_t serverWorkers = 32;
// Accepted connections whose request is still coming; beyond this a new one is closed at once.
inline constexpr size_t serverGatheringMax = 512;
// How long after its accept a connection may stay silent before its request begins: the app's
// own clients send at once, so a connection that sends nothing frees its worker after this.
inline constexpr std::chrono::seconds serverIdleLimit{1};
// Connections the kernel holds for the server until it accepts them.
inline constexpr int serverBacklog = 128;
// How long after its accept a connection may take to send its whole request (headers and body),
// however it spreads the bytes; also the limit of each write of the reply.
inline constexpr std::chrono::seconds serverReadLimit{5};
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

// shell_exec: the time limit without `timeout_ms` and its bounds.
inline constexpr std::chrono::milliseconds shellTimeLimit{55'000};
inline constexpr std::chrono::milliseconds shellMinTimeLimit{1'000};
// Characters of one output stream a shell command or the office tool gives back.
inline constexpr qsizetype outputMaxChars = 12000;
// Processes of one tree killed at a time-out.
inline constexpr int processTreeMax = 501;
// What one sandboxed run of a shell command or of the office tool may take as a whole: memory
// of all its processes together, processes at once, the size of any file it writes, and its
// private /tmp (a tmpfs, in memory).
inline constexpr quint64 sandboxMemoryBytes = quint64(4) << 30;
inline constexpr int sandboxProcesses = 256;
inline constexpr quint64 sandboxFileBytes = quint64(4) << 30;
inline constexpr quint64 sandboxTemporaryBytes = quint64(1) << 30;
// The spreadsheet reader's run: one interpreter with a few helpers, writing nothing but its
// answer; each of its processes also has this much address space at most.
inline constexpr quint64 readerMemoryBytes = quint64(1) << 30;
inline constexpr int readerProcesses = 8;
inline constexpr quint64 readerFileBytes = quint64(64) << 20;
inline constexpr quint64 readerTemporaryBytes = quint64(64) << 20;
// How often the run's processes are counted and their memory summed where no cgroup holds it.
inline constexpr std::chrono::milliseconds sandboxSampleInterval{100};
// The office tool's fixed time limit, and how long an office editor command may take.
inline constexpr std::chrono::milliseconds officeToolTimeLimit{55'000};
inline constexpr std::chrono::milliseconds officeEditorWait{50'000};
// How long the workbook reader may run, and the bytes of its output kept: a preview's 2,000 rows
// of texts (16,000 of them, 1.3 MB of JSON for a workbook of eight columns) fit many times over.
inline constexpr std::chrono::seconds spreadsheetReadTimeLimit{90};
// Bytes a sandboxed run keeps of a stream, unless its caller asks for more; far beyond what the
// agent gets back, so the cut is never seen.
inline constexpr qsizetype sandboxStreamKeptBytes = 1024 * 1024;
inline constexpr qsizetype spreadsheetOutputMaxBytes = 64 * 1024 * 1024;
// file_download: the byte cap, the whole transfer's time, an idle connection's time and the
// redirects followed.
inline constexpr qint64 downloadMaxBytes = 64 * 1024 * 1024;
inline constexpr std::chrono::seconds downloadTimeLimit{180};
inline constexpr std::chrono::seconds downloadIdleLimit{30};
inline constexpr int downloadMaxRedirects = 10;
// oss_upload: the largest file, and the deadline without `timeout_s`.
inline constexpr qint64 uploadMaxBytes = 64 * 1024 * 1024;
inline constexpr std::chrono::seconds uploadDefaultDeadline{130};

}  // namespace NativeActionLimits
