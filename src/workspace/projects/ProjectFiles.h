#pragma once

#include <QString>

#include <QByteArray>
#include <memory>

#include <optional>

class QRecursiveMutex;

// File helpers shared by the writers and readers of a project folder's hidden ".velto" files.
namespace ProjectFiles {

// The folder path with a leading "~" expanded to the home folder.
QString expandTilde(const QString& path);
QString hiddenFolder(const QString& folder);

enum class ReadStatus { ok, missing, unreadable, notUtf8 };
struct ReadText {
  ReadStatus status = ReadStatus::missing;
  QString text;
};
// The whole file decoded as UTF-8. Only a regular file is read, and the open never waits: a
// pipe the agent put in place of a memory file is unreadable, not a frozen caller.
ReadText readUtf8(const QString& path);
// The bytes of a regular file opened that way; none when it is missing, not regular or
// unreadable (`missing` tells the first apart).
// With `maxBytes`, at most that many from the start.
std::optional<QByteArray> readRegular(const QString& path, bool* missing = nullptr,
                                      std::optional<qint64> maxBytes = std::nullopt);

// Creates the hidden folder of `folder`; only inside a folder that exists and is given by an
// absolute path, so a bad path never scatters ".velto" folders around. The error text or none.
std::optional<QString> ensureHiddenFolder(const QString& folder);
// Replaces the file in one step (a temporary file and a rename; a failed write, a full disk
// say, keeps the old file whole); the system's error text or none.
std::optional<QString> writeAtomically(const QString& path, const QString& text);
// A writer's refusal to replace a file that holds text it cannot decode; none when the file is
// missing, empty or UTF-8.
std::optional<QString> refuseNonUtf8(const QString& path);

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString& text);
QString graphemeLeft(const QString& text, qsizetype count);
QString graphemeRight(const QString& text, qsizetype count);

// The lock that serialises every writer of one project folder's hidden files, across threads.
std::shared_ptr<QRecursiveMutex> folderLock(const QString& folder);

// Trims white space and line breaks, as the memory files' rules say.
QString trimmed(const QString& text);
// Trims spaces and tabs only.
QString trimSpacesTabs(const QString& text);

}  // namespace ProjectFiles
