#pragma once

#include <QFileDevice>
#include <QString>

#include <functional>
#include <optional>

class QByteArray;

struct AtomicWriteOptions {
  // How a new file is made when no `permissions` are given: owner-only (0600), or 0666 less the
  // umask, as the user's other files are (files written into the user's own folders).
  enum class NewFile { ownerOnly, userDefault };

  // The written file's mode; none keeps an existing file's mode.
  std::optional<QFileDevice::Permissions> permissions;
  NewFile newFile = NewFile::ownerOnly;
  // Without it the data is not flushed to disk before the rename (nor the folder after it), for
  // files rewritten so often that a flush would cost too much.
  bool syncToDisk = true;
  // How the folder's descriptor is flushed after the rename: `fsync` when empty. A caller may
  // watch the flush through it (its result is the flush's).
  std::function<int(int folderDescriptor)> syncFolder;
};

// Replaces `path` as a whole or not at all: the bytes go to a temporary file in the same folder,
// every write (and the flush) is checked, and a rename puts the file in place, so neither a crash
// nor a full disk leaves half a file. A link at `path` is replaced, not followed. Every writer
// that must not lose a file goes through here: Qt 6.4's `QSaveFile::commit()` can report success
// after its buffered flush failed, and rename an empty file over the old one.
// The system's description of the failure (the old file is then untouched and no temporary file
// is left), or none.
std::optional<QString> replaceFileAtomically(const QString& path, const QByteArray& bytes,
                                             const AtomicWriteOptions& options = {});

// The same, for callers that only need to know whether it worked.
bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                         bool syncToDisk = true);
