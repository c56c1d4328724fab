#pragma once

#include "office/OfficeOutcome.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The shared rules of every way into the editor and back to disk: save extensions, accepted
// paths, the checked read and the content digest. No state; any thread.
namespace OfficeFiles {

// The largest office, PDF, CSV, Markdown or HTML file read, validated, saved or downloaded.
inline constexpr qint64 sizeLimit = 52'428'800;
inline constexpr qint64 readChunk = 65'536;
inline constexpr qsizetype longestPath = 4'096;

// Lower-case SHA-256 hex of the bytes: a file's baseline and every office key.
QString contentDigest(const QByteArray& bytes);

// The path with "." and ".." and repeated separators removed and every link resolved; a file
// that does not exist yet keeps its name under its folder's canonical path.
QString canonicalPath(const QString& path);

}  // namespace OfficeFiles

// What a read for opening gives: the bytes, their digest and whether the path is writable.
struct OfficeSnapshot {
  QByteArray data;
  QString baseline;
  bool writable = false;
};

// "xlsx" for .xls, "docx" for .doc and .dotx, else the path's own extension in lower case.
QString officeSaveExtension(const QString& path);

// A full local path of a supported kind in its canonical form, or
// "请选择支持格式的完整本地文件路径".
OfficeOutcome<QString> normalizedOfficePath(const QString& path);

// The only way office files are read: no link at the last component, no blocking on a pipe or
// device, never more than the size limit held.
OfficeOutcome<QByteArray> readOfficeFileChecked(const QString& path);

// Reads, validates and digests a file for opening or reloading.
OfficeOutcome<OfficeSnapshot> readOfficeFileWithDigest(const QString& path);

// The digest of what is at the path now; none when nothing is there.
OfficeOutcome<std::optional<QString>> currentOfficeFileDigest(const QString& path);

// An integral JSON number (3 and 3.0); none for fractions, Booleans, text and null.
std::optional<qint64> jsonInteger(const QJsonValue& value);
