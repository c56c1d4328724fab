#include "chat/ui/SnapshotFolderRestore.h"

#include "core/AppLogger.h"

#include <QByteArray>
#include <QDir>
#include <QRandomGenerator>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

const QString kSnapshotTag = QStringLiteral("Snapshot");

// A descriptor closed when it goes out of scope.
class SnapshotFd {
 public:
  explicit SnapshotFd(int fd = -1) : fd_(fd) {}
  SnapshotFd(SnapshotFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SnapshotFd& operator=(SnapshotFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  SnapshotFd(const SnapshotFd&) = delete;
  SnapshotFd& operator=(const SnapshotFd&) = delete;
  ~SnapshotFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The path's parts when it is a plain relative path: no "..", no absolute start, no empty or
// "." parts.
std::optional<QStringList> snapshotRelativeParts(const QString& relPath) {
  if (relPath.isEmpty() || relPath.startsWith(u'/') || relPath.contains(QStringLiteral("..")))
    return std::nullopt;
  const QStringList parts = relPath.split(u'/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  for (const QString& part : parts)
    if (part == QStringLiteral(".")) return std::nullopt;
  return parts;
}

// The folder that holds the path's last part, opened beneath `root` without following links;
// with `create`, missing folders are made.
SnapshotFd snapshotOpenParent(const QString& root, const QStringList& parts, bool create) {
  SnapshotFd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (qsizetype i = 0; dir.ok() && i + 1 < parts.size(); ++i) {
    const QByteArray name = QFile::encodeName(parts[i]);
    int next =
        ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), name.constData(), 0755) != 0 && errno != EEXIST) return SnapshotFd();
      next = ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    dir = SnapshotFd(next);
  }
  return dir;
}

bool snapshotReadAll(int fd, QByteArray& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, n);
  }
}

bool snapshotWriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool SnapshotFolderRestore::restoreChange(const ProjectSnapshotHandle& handle,
                                          const ProjectFileChange& change) {
  const std::optional<QStringList> parts = snapshotRelativeParts(change.relPath);
  if (!parts) return false;
  const QByteArray name = QFile::encodeName(parts->constLast());
  if (change.kind == ProjectFileChange::Kind::added) {
    const SnapshotFd parent = snapshotOpenParent(handle.folderPath, *parts, false);
    if (!parent.ok()) return errno == ENOENT;
    // Removing the entry itself never touches what a link there points to.
    if (::unlinkat(parent.get(), name.constData(), 0) == 0 || errno == ENOENT) return true;
    return false;
  }

  const SnapshotFd sourceParent = snapshotOpenParent(handle.snapshotDir, *parts, false);
  if (!sourceParent.ok()) return false;
  const SnapshotFd source(
      ::openat(sourceParent.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!source.ok() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  QByteArray bytes;
  if (!snapshotReadAll(source.get(), bytes)) return false;

  const SnapshotFd target = snapshotOpenParent(handle.folderPath, *parts, true);
  if (!target.ok()) return false;
  const QByteArray temp = QByteArray(".velto-restore-") +
                          QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  const SnapshotFd out(::openat(target.get(), temp.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                info.st_mode & 07777));
  if (!out.ok()) return false;
  if (!snapshotWriteAll(out.get(), bytes) || ::fsync(out.get()) != 0 ||
      ::renameat(target.get(), temp.constData(), target.get(), name.constData()) != 0) {
    ::unlinkat(target.get(), temp.constData(), 0);
    return false;
  }
  return true;
}

bool SnapshotFolderRestore::restore(const ProjectSnapshotHandle& handle,
                                    const QList<ProjectFileChange>& changes) {
  const QString shortId = handle.id.left(8);
  if (!handle.cloned) {
    AppLogger::shared().log(kSnapshotTag, QStringLiteral("restore skip: not cloned ") + shortId);
    return false;
  }
  bool ok = true;
  for (const ProjectFileChange& change : changes) ok = restoreChange(handle, change) && ok;
  AppLogger::shared().log(
      kSnapshotTag, QStringLiteral("↩️ restore ") + shortId + QStringLiteral(" changes=") +
                        QString::number(changes.size()) + QStringLiteral(" ok=") +
                        (ok ? QStringLiteral("true") : QStringLiteral("false")));
  // A partial restore keeps the snapshot: it is the only copy of what is still missing.
  if (ok) discard(handle);
  return ok;
}

void SnapshotFolderRestore::discard(const ProjectSnapshotHandle& handle) {
  if (!handle.snapshotDir.isEmpty()) QDir(handle.snapshotDir).removeRecursively();
  AppLogger::shared().log(kSnapshotTag, QStringLiteral("🗑 discard ") + handle.id.left(8));
}

void SnapshotFolderRestore::discardInBackground(const ProjectSnapshotHandle& handle) {
  QThreadPool::globalInstance()->start([handle] { discard(handle); });
}
