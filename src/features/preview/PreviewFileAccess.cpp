#include "features/preview/PreviewFileAccess.h"

#include "core/PathContainment.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Without O_NONBLOCK, opening a pipe for reading waits for a writer, for ever when none comes.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

QString canonical(const QString& path) {
  return QFileInfo(PathContainment::standardized(path)).canonicalFilePath();
}

PreviewFileAccess::Refusal refusalOf(int error, bool bounded) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return PreviewFileAccess::Refusal::missing;
    case ELOOP:
    case EXDEV:
      return bounded ? PreviewFileAccess::Refusal::outside : PreviewFileAccess::Refusal::notRegular;
    default:
      return PreviewFileAccess::Refusal::unreadable;
  }
}

}  // namespace

namespace PreviewFileAccess {

Opened open(const QString& path, const std::optional<QString>& folder) {
  Opened opened;
  if (folder) {
    const QString root = folder->isEmpty() ? QString() : canonical(*folder);
    const QString file = canonical(path);
    if (file.isEmpty() && !QFileInfo::exists(PathContainment::standardized(path))) {
      opened.refusal = Refusal::missing;
      return opened;
    }
    if (root.isEmpty() || file.isEmpty() || !PathContainment::isInside(file, root)) {
      opened.refusal = Refusal::outside;
      return opened;
    }
    opened.handle = BeneathFile::open(root, file, kOpenFlags);
  } else {
    const QByteArray file = QFile::encodeName(PathContainment::standardized(path));
    const int fd = ::open(file.constData(), kOpenFlags | O_NOFOLLOW | O_CLOEXEC);
    opened.handle = BeneathFile::Handle(fd, fd < 0 ? errno : 0);
  }
  if (!opened.handle.isOpen()) {
    opened.refusal = refusalOf(opened.handle.error(), folder.has_value());
    return opened;
  }
  if (::fstat(opened.handle.fd(), &opened.status) != 0) {
    opened.refusal = Refusal::unreadable;
    return opened;
  }
  if (!S_ISREG(opened.status.st_mode)) {
    opened.refusal = S_ISDIR(opened.status.st_mode) ? Refusal::unreadable : Refusal::notRegular;
    return opened;
  }
  const int flags = ::fcntl(opened.handle.fd(), F_GETFL);
  if (flags >= 0) ::fcntl(opened.handle.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return opened;
}

bool staysInside(const QString& path, const std::optional<QString>& folder) {
  if (!folder) return true;
  if (folder->isEmpty()) return false;
  const QString file = canonical(path);
  // A file that is gone is no way out of the folder; its loader tells that it is gone.
  if (file.isEmpty()) return !QFileInfo(PathContainment::standardized(path)).isSymLink();
  const QString root = canonical(*folder);
  return !root.isEmpty() && PathContainment::isInside(file, root);
}

std::optional<QByteArray> read(int fd, qint64 maxBytes) {
  // Room for what the file holds now (one byte more to see it end), grown only if it grows:
  // a limit is no size to allocate up front.
  struct stat status {};
  const qint64 size = ::fstat(fd, &status) == 0 ? qint64(status.st_size) : 0;
  QByteArray bytes(std::min(maxBytes, std::max<qint64>(size, 0) + 1), Qt::Uninitialized);
  qint64 count = 0;
  while (count < maxBytes) {
    if (count == bytes.size()) bytes.resize(std::min(maxBytes, bytes.size() * 2));
    const ssize_t got = ::read(fd, bytes.data() + count, static_cast<size_t>(bytes.size() - count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    count += got;
  }
  bytes.truncate(count);
  return bytes;
}

QString describe(Refusal refusal) {
  switch (refusal) {
    case Refusal::none:
      return {};
    case Refusal::missing:
      return QStringLiteral("文件已被移动或删除");
    case Refusal::outside:
      return QStringLiteral("文件不在当前工作目录里，不能预览");
    case Refusal::notRegular:
      return QStringLiteral("这不是普通文件（管道、设备或链接），不能预览");
    case Refusal::unreadable:
      break;
  }
  return QStringLiteral("读取失败：没有权限或文件已损坏");
}

}  // namespace PreviewFileAccess
