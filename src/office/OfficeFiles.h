#pragma once

#include "office/OfficeLimits.h"
#include "office/OfficeOutcome.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The shared rules of every way into the editor and back to disk: save extensions, accepted
// paths, the checked read and the content digest. No state; any thread.
namespace OfficeFiles {

// The refusals of a read that is no regular file where its path was resolved.
inline constexpr char linkedAway[] = "文件已被替换为链接，不能读取";
inline constexpr char notRegular[] = "仅支持 50 MB 以内的普通文件";
inline bool isNotInPlace(const OfficeError& error) {
  return error.message == QString::fromUtf8(linkedAway) ||
         error.message == QString::fromUtf8(notRegular);
}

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

// The only way office files are read: the file at exactly `path` (absolute, its links resolved
// when the caller took it), opened without following a link at any step of the path, no blocking
// on a pipe or device, a regular file only, never more than the size limit held. A link found
// along the path: `OfficeFiles::linkedAway`.
OfficeOutcome<QByteArray> readOfficeFileInPlace(const QString& path);

// The same read of the path's canonical form, resolved now.
OfficeOutcome<QByteArray> readOfficeFileChecked(const QString& path);

// Reads in place (`path` canonical: where the editor opened it), validates and digests a file
// for opening or reloading.
OfficeOutcome<OfficeSnapshot> readOfficeFileWithDigest(const QString& path);

// The digest of what is at the canonical path now, read in place; none when nothing is there.
OfficeOutcome<std::optional<QString>> currentOfficeFileDigest(const QString& path);

// An integral JSON number (3 and 3.0); none for fractions, Booleans, text and null.
std::optional<qint64> jsonInteger(const QJsonValue& value);
