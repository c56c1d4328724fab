#include "platform/AtomicFile.h"

#include "platform/TemporaryName.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

mode_t modeOf(QFileDevice::Permissions permissions) {
  mode_t mode = 0;
  if (permissions & QFileDevice::ReadOwner) mode |= S_IRUSR;
  if (permissions & QFileDevice::WriteOwner) mode |= S_IWUSR;
  if (permissions & QFileDevice::ExeOwner) mode |= S_IXUSR;
  if (permissions & QFileDevice::ReadGroup) mode |= S_IRGRP;
  if (permissions & QFileDevice::WriteGroup) mode |= S_IWGRP;
  if (permissions & QFileDevice::ExeGroup) mode |= S_IXGRP;
  if (permissions & QFileDevice::ReadOther) mode |= S_IROTH;
  if (permissions & QFileDevice::WriteOther) mode |= S_IWOTH;
  if (permissions & QFileDevice::ExeOther) mode |= S_IXOTH;
  return mode;
}

// 0, or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    left -= n;
  }
  return 0;
}

// A new hidden file beside `target` (".<name>.velto-<random>.tmp"), made with `mode` less the
// umask; its descriptor, or -1 with errno set.
int createTemporary(const QByteArray& target, mode_t mode, QByteArray* temporary) {
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = target.left(slash + 1);
  const QByteArray name = target.mid(slash + 1);
  for (int attempt = 0; attempt < 8; ++attempt) {
    *temporary = folder + TemporaryName::beside(name);
    const int fd =
        ::open(temporary->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Flushes the folder holding `target` to disk. A file system that cannot sync a folder keeps
// the file all the same; the data itself was synced before the rename.
void syncFolderOf(const QByteArray& target, const std::function<int(int)>& sync) {
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash < 0    ? QByteArray(".")
                            : slash == 0 ? QByteArray("/")
                                         : target.left(slash);
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (sync)
    sync(fd);
  else
    ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<QString> replaceFileAtomically(const QString& path, const QByteArray& bytes,
                                             const AtomicWriteOptions& options) {
  const QByteArray target = QFile::encodeName(path);
  if (target.isEmpty() || target.endsWith('/')) return qt_error_string(EINVAL);
  QByteArray temporary;
  const mode_t newMode = options.newFile == AtomicWriteOptions::NewFile::ownerOnly ? 0600 : 0666;
  const int fd = createTemporary(target, newMode, &temporary);
  if (fd < 0) return qt_error_string(errno);

  int error = 0;
  if (options.permissions) {
    if (::fchmod(fd, modeOf(*options.permissions)) != 0) error = errno;
  } else if (struct stat existing{}; ::stat(target.constData(), &existing) == 0) {
    if (::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  }
  if (!error) error = writeAll(fd, bytes);
  if (!error && options.syncToDisk && ::fdatasync(fd) != 0) error = errno;
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.constData(), target.constData()) != 0) error = errno;
  // The rename itself is durable only once the folder's entry is on disk too.
  if (!error && options.syncToDisk) syncFolderOf(target, options.syncFolder);
  if (!error) return std::nullopt;
  ::unlink(temporary.constData());
  return qt_error_string(error);
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                         std::optional<QFileDevice::Permissions> permissions, bool syncToDisk) {
  return !replaceFileAtomically(path, bytes,
                                {.permissions = permissions, .syncToDisk = syncToDisk});
}
