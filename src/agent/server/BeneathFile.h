#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/stat.h>

// File operations on a path that the folder scope already accepted (canonical, inside its
// canonical `root`), carried out beneath the root's descriptor without following any symbolic
// link: a link swapped in between the check and the operation fails the operation instead of
// leading it out of the scope. Uses openat2 with RESOLVE_BENEATH, or a walk of O_NOFOLLOW
// opens where the kernel lacks it. Errors are errno values. Any thread.
namespace BeneathFile {

// An open descriptor, closed when it goes out of scope; `error` holds errno when `fd` is -1.
class Handle {
 public:
  Handle() = default;
  explicit Handle(int fd, int error = 0) : fd_(fd), error_(error) {}
  Handle(Handle&& other) noexcept;
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();

  int fd() const { return fd_; }
  int error() const { return error_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

Handle open(const QString& root, const QString& path, int flags, mode_t mode = 0);

// The status of the item itself (a link is not followed); none when it cannot be read.
std::optional<struct stat> status(const QString& root, const QString& path);

struct Contents {
  QByteArray bytes;
  qint64 size = 0;
  // errno of opening or of reading the attributes; of reading the bytes
  int attributesError = 0;
  int readError = 0;
  bool tooLarge = false;
};
// Reads the whole file; with `maxBytes`, a larger file is not read (`tooLarge`).
Contents read(const QString& root, const QString& path, std::optional<qint64> maxBytes);

// Writes all of `bytes` to an open descriptor. 0 or errno.
int writeAll(int fd, const QByteArray& bytes);

// Replaces the file as a whole or not at all, through a temporary file beside it (named by
// `temporaryName`); an existing file's mode carries over. 0 or errno.
int writeAtomically(const QString& root, const QString& path, const QByteArray& bytes);

// The temporary file an atomic write of the entry `name` goes through:
// "." + name + ".velto-" + 1 to 16 lower-case hexadecimal digits (random) + ".tmp".
QByteArray temporaryName(const QByteArray& name);
// Whether an entry name has exactly that form, for some non-empty name.
bool isTemporaryName(const QByteArray& entry);

struct Appended {
  int openError = 0;
  int writeError = 0;
};
Appended append(const QString& root, const QString& path, const QByteArray& bytes);

// Creates the folder and every missing folder above it up to the root. 0 or errno.
int makeFolders(const QString& root, const QString& path);

// Moves an item; an existing destination is never replaced (EEXIST). 0 or errno, or
// RenameWithoutReplacing::folderRefused for a folder where the file system has no exclusive
// rename.
int moveWithoutReplacing(const QString& root, const QString& from, const QString& to);

struct Entry {
  QString name;
  bool isDir = false;  // following a symbolic link
  bool isLink = false;
  qint64 size = 0;
  qint64 modifiedSecs = 0;
  bool attributesRead = false;
};
// The folder's entries in the order the file system gives them. 0 or errno.
int list(const QString& root, const QString& path, QList<Entry>* entries);

// The text of an error of these operations (RenameWithoutReplacing::describe).
QString describe(int error);

}  // namespace BeneathFile
