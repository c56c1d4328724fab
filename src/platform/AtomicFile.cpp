#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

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

bool writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                         std::optional<QFileDevice::Permissions> permissions, bool syncToDisk) {
  const QByteArray target = QFile::encodeName(path);
  QByteArray temporary = target + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;

  // mkostemp creates the file 0600; an existing file keeps its mode unless one is given.
  bool ok = true;
  if (permissions) {
    ok = ::fchmod(fd, modeOf(*permissions)) == 0;
  } else if (struct stat existing; ::stat(target.constData(), &existing) == 0) {
    ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && writeAll(fd, bytes) && (!syncToDisk || ::fdatasync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.constData(), target.constData()) == 0) return true;
  ::unlink(temporary.constData());
  return false;
}
