#pragma once

#include <QFileDevice>

#include <optional>

class QByteArray;
class QString;

// Replaces `path` as a whole or not at all, through a temporary file in the same folder and a
// rename: a crash mid-write never leaves half a file. `permissions` sets the new file's mode
// (otherwise an existing file's mode carries over). Without `syncToDisk` the data is not
// flushed before the rename, for files rewritten so often that a flush would cost too much.
bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                         std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                         bool syncToDisk = true);
