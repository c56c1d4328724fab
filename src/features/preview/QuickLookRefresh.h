#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Tells a file preview whether the file it shows has changed on disk since it was loaded.
namespace QuickLookRefresh {

// A file's size and modification time; equal stamps mean the preview is current.
struct FileStamp {
  qint64 size = 0;
  QDateTime mtime;

  bool operator==(const FileStamp& other) const = default;
};

// The file's stamp, or none when the file cannot be read (missing, no permission). Safe on
// any thread.
std::optional<FileStamp> stamp(const QString& path);

}  // namespace QuickLookRefresh
