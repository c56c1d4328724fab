#include "platform/RenameWithoutReplacing.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int> refusedForTesting{0};

int exclusiveRename(int fromFolder, const char* from, int toFolder, const char* to) {
  if (const int refused = refusedForTesting.load()) {
    errno = refused;
    return -1;
  }
  return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
}

// Whether the folder `source` is the folder that would hold `to`, or one above it: a move into
// itself, which the kernel refuses with EINVAL whatever its flags.
bool holdsTarget(const struct stat& source, int toFolder, const char* to) {
  const QByteArray path(to);
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
  int folder = ::openat(toFolder, parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool holds = false;
  for (int depth = 0; folder >= 0 && depth < 4096; ++depth) {
    struct stat current {};
    if (::fstat(folder, &current) != 0 || current.st_dev != source.st_dev) break;
    if (current.st_ino == source.st_ino) {
      holds = true;
      break;
    }
    const int above = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat aboveStatus {};
    const bool top = above < 0 || ::fstat(above, &aboveStatus) != 0 ||
                     (aboveStatus.st_dev == current.st_dev && aboveStatus.st_ino == current.st_ino);
    ::close(folder);
    folder = above;
    if (top) break;
  }
  if (folder >= 0) ::close(folder);
  return holds;
}

}  // namespace

int RenameWithoutReplacing::move(int fromFolder, const char* from, int toFolder, const char* to) {
  if (exclusiveRename(fromFolder, from, toFolder, to) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  struct stat source {};
  if (::fstatat(fromFolder, from, &source, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(source.st_mode)) return holdsTarget(source, toFolder, to) ? EINVAL : folderRefused;
  // A link never replaces a name that is taken (EEXIST); a link itself is linked, not followed.
  if (::linkat(fromFolder, from, toFolder, to, 0) != 0) return errno;
  if (::unlinkat(fromFolder, from, 0) != 0) {
    const int failed = errno;
    ::unlinkat(toFolder, to, 0);
    return failed;
  }
  return 0;
}

QString RenameWithoutReplacing::describe(int error) {
  if (error == folderRefused)
    return QStringLiteral("这个文件系统不支持不覆盖目标的重命名，文件夹无法移动");
  char buffer[256];
  return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

RenameWithoutReplacing::RefusedForTesting::RefusedForTesting(int error) {
  refusedForTesting.store(error);
}

RenameWithoutReplacing::RefusedForTesting::~RefusedForTesting() {
  refusedForTesting.store(0);
}
