#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QImage;

// How a file or an image becomes a pending attachment's bytes: the MIME type a file is sent
// under, the video limit checked before a file is read, and the bounded read of a regular
// file. Safe on any thread; the composer runs the reads off the main thread.
namespace AttachmentIntake {

// Files above this are never read into memory for a turn (the video limit is the same).
inline constexpr qint64 attachmentByteCap = 209'715'200;

// The MIME type for the file name's extension alone (the file is not read).
QString mimeTypeForFile(const QString& path);
// The video table's MIME type for the extension, none for anything that is no video there.
std::optional<QString> videoMimeTypeForFile(const QString& path);

// The video limit's message for a file with a video extension that is too large; the size is
// read from the file system (0 when it cannot be). None for every other file.
std::optional<QString> checkVideoFile(const QString& path);

// "文件「name」有 …MB，太大了：…" for a file above the cap.
QString fileTooLargeMessage(const QString& name, qint64 bytes);

struct FileRead {
  enum class Kind { read, tooLarge, unreadable };
  Kind kind = Kind::unreadable;
  QByteArray bytes;
  QString message;  // for tooLarge: the user's text
};
// The bytes of a regular file (a link to one counts), reading at most `cap` + 1 bytes: a file
// found larger is refused with its message. Folders, devices, pipes and sockets, missing or
// unreadable files are unreadable.
FileRead readAttachmentFile(const QString& path, qint64 cap = attachmentByteCap);

// PNG bytes of an image; none when it cannot be encoded.
std::optional<QByteArray> pngData(const QImage& image);

}  // namespace AttachmentIntake
