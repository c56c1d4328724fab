#include "agent/server/BeneathFile.h"

#include "platform/RenameWithoutReplacing.h"
#include "platform/TemporaryName.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The parts of an atomic write's temporary name around its random digits.

// The path relative to the root; "." for the root itself, none outside it.
std::optional<QByteArray> beneathRelative(const QString& root, const QString& path) {
  if (path == root) return QByteArrayLiteral(".");
  const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
  if (!path.startsWith(prefix) || path.size() == prefix.size()) return std::nullopt;
  return QFile::encodeName(path.mid(prefix.size()));
}

int beneathOpenRoot(const QString& root) {
  return ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The fallback where openat2 is missing: one component at a time, never through a link.
int beneathWalk(int rootFd, const QByteArray& relative, int flags, mode_t mode) {
  const QList<QByteArray> parts = relative.split('/');
  int current = ::dup(rootFd);
  for (qsizetype i = 0; i + 1 < parts.size() && current >= 0; ++i) {
    const int next =
        ::openat(current, parts.at(i).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(current);
    errno = saved;
    current = next;
  }
  if (current < 0) return -1;
  const int fd = ::openat(current, parts.last().constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  const int saved = errno;
  ::close(current);
  errno = saved;
  return fd;
}

int beneathOpenAt(int rootFd, const QByteArray& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<quint64>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  return beneathWalk(rootFd, relative, flags, mode);
}

// The folder holding `path`, opened beneath the root, and the item's own name in it.
struct BeneathParent {
  BeneathFile::Handle folder;
  QByteArray name;
};

BeneathParent beneathParent(const QString& root, const QString& path) {
  const std::optional<QByteArray> relative = beneathRelative(root, path);
  // The root itself has no parent inside the scope: it is never moved, replaced or removed.
  if (!relative || *relative == ".") return {BeneathFile::Handle(-1, EPERM), {}};
  const qsizetype slash = relative->lastIndexOf('/');
  const QString parentPath = slash < 0 ? root : path.left(path.lastIndexOf(QLatin1Char('/')));
  return {BeneathFile::open(root, parentPath, O_PATH | O_DIRECTORY),
          slash < 0 ? *relative : relative->mid(slash + 1)};
}

}  // namespace

BeneathFile::Handle::Handle(Handle&& other) noexcept : fd_(other.fd_), error_(other.error_) {
  other.fd_ = -1;
}

BeneathFile::Handle& BeneathFile::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

BeneathFile::Handle::~Handle() {
  if (fd_ >= 0) ::close(fd_);
}

BeneathFile::Handle BeneathFile::open(const QString& root, const QString& path, int flags,
                                      mode_t mode) {
  const std::optional<QByteArray> relative = beneathRelative(root, path);
  if (!relative) return Handle(-1, EPERM);
  const Handle rootFd(beneathOpenRoot(root), errno);
  if (!rootFd.isOpen()) return Handle(-1, rootFd.error());
  const int fd = beneathOpenAt(rootFd.fd(), *relative, flags, mode);
  return Handle(fd, fd < 0 ? errno : 0);
}

std::optional<struct stat> BeneathFile::status(const QString& root, const QString& path) {
  struct stat info {};
  if (path == root) {
    const Handle self = open(root, path, O_PATH | O_DIRECTORY);
    if (!self.isOpen() || ::fstat(self.fd(), &info) != 0) return std::nullopt;
    return info;
  }
  const BeneathParent parent = beneathParent(root, path);
  if (!parent.folder.isOpen()) return std::nullopt;
  if (::fstatat(parent.folder.fd(), parent.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return info;
}

int BeneathFile::writeAll(int fd, const QByteArray& bytes) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += n;
  }
  return 0;
}

BeneathFile::Contents BeneathFile::read(const QString& root, const QString& path,
                                        std::optional<qint64> maxBytes) {
  Contents contents;
  const Handle file = open(root, path, O_RDONLY);
  struct stat info {};
  if (!file.isOpen() || ::fstat(file.fd(), &info) != 0) {
    contents.attributesError = file.isOpen() ? errno : file.error();
    return contents;
  }
  contents.size = info.st_size;
  if (maxBytes && contents.size > *maxBytes) {
    contents.tooLarge = true;
    return contents;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      contents.readError = errno;
      contents.bytes.clear();
      break;
    }
    contents.bytes.append(buffer, n);
  }
  return contents;
}

int BeneathFile::writeAtomically(const QString& root, const QString& path,
                                 const QByteArray& bytes) {
  const BeneathParent parent = beneathParent(root, path);
  if (!parent.folder.isOpen()) return parent.folder.error();
  const int folder = parent.folder.fd();
  struct stat existing {};
  mode_t mode = 0666;
  bool keepMode = false;
  if (::fstatat(folder, parent.name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (!S_ISREG(existing.st_mode)) return ELOOP;
    mode = existing.st_mode & 07777;
    keepMode = true;
  }
  const QByteArray temporary = temporaryName(parent.name);
  const Handle file(
      ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               keepMode ? 0600 : mode),
      errno);
  if (!file.isOpen()) return file.error();
  int error = writeAll(file.fd(), bytes);
  if (error == 0 && keepMode && ::fchmod(file.fd(), mode) != 0) error = errno;
  if (error == 0 && ::fsync(file.fd()) != 0) error = errno;
  if (error == 0 && ::renameat(folder, temporary.constData(), folder, parent.name.constData()) != 0)
    error = errno;
  if (error != 0) ::unlinkat(folder, temporary.constData(), 0);
  return error;
}

QByteArray BeneathFile::temporaryName(const QByteArray& name) {
  return TemporaryName::beside(name);
}

bool BeneathFile::isTemporaryName(const QByteArray& entry) {
  return TemporaryName::matches(entry);
}

BeneathFile::Appended BeneathFile::append(const QString& root, const QString& path,
                                          const QByteArray& bytes) {
  const Handle file = open(root, path, O_WRONLY | O_APPEND);
  if (!file.isOpen()) return {.openError = file.error(), .writeError = 0};
  return {.openError = 0, .writeError = writeAll(file.fd(), bytes)};
}

int BeneathFile::makeFolders(const QString& root, const QString& path) {
  const std::optional<QByteArray> relative = beneathRelative(root, path);
  if (!relative) return EPERM;
  Handle current(beneathOpenRoot(root), errno);
  if (!current.isOpen()) return current.error();
  if (*relative == ".") return 0;
  for (const QByteArray& part : relative->split('/')) {
    if (::mkdirat(current.fd(), part.constData(), 0777) != 0 && errno != EEXIST) return errno;
    Handle next(
        ::openat(current.fd(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
        errno);
    if (!next.isOpen()) return next.error();
    current = std::move(next);
  }
  return 0;
}

int BeneathFile::moveWithoutReplacing(const QString& root, const QString& from, const QString& to) {
  const BeneathParent source = beneathParent(root, from);
  if (!source.folder.isOpen()) return source.folder.error();
  const BeneathParent destination = beneathParent(root, to);
  if (!destination.folder.isOpen()) return destination.folder.error();
  return RenameWithoutReplacing::move(source.folder.fd(), source.name.constData(),
                                      destination.folder.fd(), destination.name.constData());
}

int BeneathFile::list(const QString& root, const QString& path, QList<Entry>* entries) {
  Handle folder = open(root, path, O_RDONLY | O_DIRECTORY);
  if (!folder.isOpen()) return folder.error();
  const int listed = ::dup(folder.fd());
  DIR* stream = listed < 0 ? nullptr : ::fdopendir(listed);
  if (stream == nullptr) {
    const int error = errno;
    if (listed >= 0) ::close(listed);
    return error;
  }
  errno = 0;
  while (dirent* item = ::readdir(stream)) {
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    Entry entry{.name = QFile::decodeName(name)};
    struct stat info {};
    if (::fstatat(folder.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.attributesRead = true;
      entry.size = info.st_size;
      entry.modifiedSecs = info.st_mtim.tv_sec;
      entry.isDir = S_ISDIR(info.st_mode);
      entry.isLink = S_ISLNK(info.st_mode);
      struct stat followed {};
      if (S_ISLNK(info.st_mode) && ::fstatat(folder.fd(), name, &followed, 0) == 0)
        entry.isDir = S_ISDIR(followed.st_mode);
    }
    entries->append(entry);
    errno = 0;
  }
  const int error = errno;
  ::closedir(stream);
  return error;
}

QString BeneathFile::describe(int error) {
  return RenameWithoutReplacing::describe(error);
}
