#pragma once

#include "agent/server/BeneathFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

// Opens the files the previews show. Only a regular file is read, and the open never waits:
// a named pipe or a device gets the "cannot preview" answer instead of holding the thread
// until something writes. With the folder a preview is bounded by, the file is opened beneath
// that folder without following any link, so a file swapped for a link after the folder check
// is refused rather than shown. Any thread; every call only asks the file system's metadata
// before the open.
namespace PreviewFileAccess {

enum class Refusal { none, missing, outside, notRegular, unreadable };

struct Opened {
  BeneathFile::Handle handle;
  struct stat status {};
  Refusal refusal = Refusal::none;
  bool ok() const { return refusal == Refusal::none; }
};

// `folder`: none where the preview is bounded by no folder (the final link is still not
// followed); an empty folder refuses every file.
Opened open(const QString& path, const std::optional<QString>& folder);

// Whether `path` still lies inside `folder` where the links really lead (always where there is
// no folder); metadata only.
bool staysInside(const QString& path, const std::optional<QString>& folder);

// At most `maxBytes` from the descriptor's current position; none on a read error.
std::optional<QByteArray> read(int fd, qint64 maxBytes);

// The preview's text for a refusal ("" for none).
QString describe(Refusal refusal);

}  // namespace PreviewFileAccess
