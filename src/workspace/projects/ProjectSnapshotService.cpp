#include "workspace/projects/ProjectSnapshotService.h"

#include "chat/engine/PendingFolderSnapshots.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/LoggedText.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>

namespace {

const QString kTag = QStringLiteral("Snapshot");

void logInfo(const QString& message) {
  AppLogger::shared().log(kTag, message);
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

QDateTime mtimeOf(const struct stat& info) {
  return QDateTime::fromMSecsSinceEpoch(
      qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, QTimeZone::utc());
}

void scanInto(const QByteArray& folder, const QString& relPrefix, int level,
              ProjectSnapshotService::Scan& scan) {
  if (level > ProjectSnapshotService::maxDepth || scan.overflow) return;
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (scan.overflow) break;
    const QString name = QFile::decodeName(entry->d_name);
    if (name.startsWith(u'.') || ProjectSnapshotService::isSkippedName(name)) continue;
    struct stat info {};
    // Links are never followed: a linked folder may lead anywhere, even back up the tree.
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const QString relPath = relPrefix + name;
    if (S_ISDIR(info.st_mode)) {
      scanInto(folder + '/' + entry->d_name, relPath + u'/', level + 1, scan);
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    scan.manifest.insert(relPath, {mtimeOf(info), qint64(info.st_size)});
    scan.bytes += info.st_size;
    if (scan.manifest.size() >= ProjectSnapshotService::maxEntries) scan.overflow = true;
  }
  ::closedir(dir);
}

// The path's parts when it is a plain relative path: no "..", no absolute start, no empty or
// "." parts.
std::optional<QStringList> relativeParts(const QString& relPath) {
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
Fd openParent(const QString& root, const QStringList& parts, bool create) {
  Fd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (qsizetype i = 0; dir.ok() && i + 1 < parts.size(); ++i) {
    const QByteArray name = QFile::encodeName(parts[i]);
    int next =
        ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), name.constData(), 0755) != 0 && errno != EEXIST) return Fd();
      next = ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    dir = Fd(next);
  }
  return dir;
}

// Copies one open file's data into another: a copy-on-write clone where the file system has
// it, else the bytes.
bool copyData(int from, int to, off_t size) {
  if (::ioctl(to, FICLONE, from) == 0) return true;
  off_t offset = 0;
  while (offset < size) {
    const ssize_t sent = ::sendfile(to, from, &offset, size_t(size - offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) break;
  }
  if (offset >= size) return true;
  // sendfile may refuse some file systems; fall back to plain reads and writes.
  if (::lseek(from, offset, SEEK_SET) < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Copies `name` from one open folder to another, keeping mode and times; the copy is written
// under a temporary name and renamed into place.
bool copyEntry(int fromDir, int toDir, const QByteArray& name, bool viaTemporary) {
  const Fd source(::openat(fromDir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!source.ok() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const QByteArray target =
      viaTemporary ? QByteArray(".velto-restore-") +
                         QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                   : name;
  const Fd out(::openat(toDir, target.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        info.st_mode & 07777));
  if (!out.ok()) return false;
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  bool ok = copyData(source.get(), out.get(), info.st_size) &&
            ::fchmod(out.get(), info.st_mode & 07777) == 0 && ::futimens(out.get(), times) == 0;
  if (ok && viaTemporary)
    ok = ::fsync(out.get()) == 0 &&
         ::renameat(toDir, target.constData(), toDir, name.constData()) == 0;
  if (!ok) ::unlinkat(toDir, target.constData(), 0);
  return ok;
}

}  // namespace

ProjectSnapshotService::ProjectSnapshotService(QString baseFolder) : base_(std::move(baseFolder)) {}

ProjectSnapshotService& ProjectSnapshotService::shared() {
  static ProjectSnapshotService service(Paths::appSupportDirectory() +
                                        QStringLiteral("/ProjectSnapshots"));
  return service;
}

bool ProjectSnapshotService::isSkippedName(const QString& name) {
  static const QSet<QString> skipped = {
      QStringLiteral(".git"),   QStringLiteral(".svn"),        QStringLiteral("node_modules"),
      QStringLiteral("vendor"), QStringLiteral("DerivedData"), QStringLiteral("__pycache__"),
      QStringLiteral(".build"), QStringLiteral("dist"),        QStringLiteral(".next"),
      QStringLiteral("build"),  QStringLiteral(".DS_Store")};
  return skipped.contains(name);
}

ProjectSnapshotService::Scan ProjectSnapshotService::scanFolder(const QString& folder) {
  Scan scan;
  scanInto(QFile::encodeName(folder), QString(), 0, scan);
  return scan;
}

std::optional<QString> ProjectSnapshotService::resolveInside(const QString& root,
                                                             const QString& relPath) {
  if (relPath.contains(QStringLiteral(".."))) return std::nullopt;
  QString base = QDir::cleanPath(root);
  const QString candidate = QDir::cleanPath(base + u'/' + relPath);
  if (!base.endsWith(u'/')) base += u'/';
  if (!candidate.startsWith(base) || candidate.size() <= base.size()) return std::nullopt;
  return candidate;
}

std::optional<ProjectSnapshotHandle> ProjectSnapshotService::takeSnapshot(
    const QString& folder) const {
  if (!QFileInfo(folder).isDir()) {
    logInfo(QStringLiteral("takeSnapshot skip: not a dir ") + LoggedText::path(folder));
    return std::nullopt;
  }
  // Also when no turn marked the folder first: file-changing actions wait for this snapshot.
  const PendingFolderSnapshots::Mark pending(folder);
  const Scan scan = scanFolder(folder);
  ProjectSnapshotHandle handle;
  handle.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  handle.folderPath = folder;
  handle.snapshotDir = base_ + u'/' + handle.id;
  handle.manifest = scan.manifest;
  if (scan.bytes <= maxCloneBytes && !scan.overflow) {
    handle.cloned = cloneFiles(folder, handle.snapshotDir, scan.manifest);
  } else {
    logInfo(QStringLiteral("takeSnapshot manifest-only (overflow=") + boolText(scan.overflow) +
            QStringLiteral(" bytes=") + QString::number(scan.bytes) + QStringLiteral(") ") +
            LoggedText::path(folder));
  }
  logInfo(QStringLiteral("📸 snap ") + handle.id.left(8) + QStringLiteral(" files=") +
          QString::number(handle.manifest.size()) + QStringLiteral(" cloned=") +
          boolText(handle.cloned) + u' ' + LoggedText::path(folder));
  return handle;
}

bool ProjectSnapshotService::cloneFiles(
    const QString& source, const QString& destination,
    const QMap<QString, ProjectSnapshotHandle::Meta>& manifest) {
  QDir(destination).removeRecursively();
  int failure = 0;
  if (!QDir().mkpath(destination)) failure = errno ? errno : EIO;
  // Only the recorded files: they are all a restore ever reads, and the rest may be huge.
  for (auto it = manifest.cbegin(); failure == 0 && it != manifest.cend(); ++it) {
    const std::optional<QStringList> parts = relativeParts(it.key());
    if (!parts) continue;
    const Fd from = openParent(source, *parts, false);
    const Fd to = openParent(destination, *parts, true);
    if (!from.ok() || !to.ok()) {
      failure = errno ? errno : EIO;
      break;
    }
    // A file that vanished since the scan is no reason to give up the snapshot.
    if (!copyEntry(from.get(), to.get(), QFile::encodeName(parts->constLast()), false) &&
        errno != ENOENT)
      failure = errno ? errno : EIO;
  }
  if (failure == 0) return true;
  logInfo(QStringLiteral("⚠️ clone failed rc=-1 errno=") + QString::number(failure) + u' ' +
          LoggedText::path(source));
  QDir(destination).removeRecursively();
  return false;
}

QList<ProjectFileChange> ProjectSnapshotService::changes(const ProjectSnapshotHandle& handle) {
  const Scan now = scanFolder(handle.folderPath);
  QList<ProjectFileChange> modified;
  QList<ProjectFileChange> added;
  QList<ProjectFileChange> deleted;
  const auto make = [](const QString& relPath, ProjectFileChange::Kind kind) {
    return ProjectFileChange{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), relPath,
                             kind};
  };
  for (auto it = now.manifest.cbegin(); it != now.manifest.cend(); ++it) {
    const auto before = handle.manifest.constFind(it.key());
    if (before == handle.manifest.cend()) {
      added.append(make(it.key(), ProjectFileChange::Kind::added));
    } else if (qAbs(before->mtime.msecsTo(it->mtime)) > 500 || before->size != it->size) {
      modified.append(make(it.key(), ProjectFileChange::Kind::modified));
    }
  }
  for (auto it = handle.manifest.cbegin(); it != handle.manifest.cend(); ++it)
    if (!now.manifest.contains(it.key()))
      deleted.append(make(it.key(), ProjectFileChange::Kind::deleted));
  // The maps are ordered by path already.
  return modified + added + deleted;
}

bool ProjectSnapshotService::restoreChange(const ProjectSnapshotHandle& handle,
                                           const ProjectFileChange& change) {
  const std::optional<QStringList> parts = relativeParts(change.relPath);
  if (!parts) return false;
  // Work beneath the folder's real path, and never through a link on the way.
  const QString root = QFileInfo(handle.folderPath).canonicalFilePath();
  if (root.isEmpty()) return false;
  const QByteArray name = QFile::encodeName(parts->constLast());
  if (change.kind == ProjectFileChange::Kind::added) {
    const Fd parent = openParent(root, *parts, false);
    if (!parent.ok()) return errno == ENOENT;
    if (::unlinkat(parent.get(), name.constData(), 0) == 0 || errno == ENOENT) return true;
    return false;
  }
  const Fd source = openParent(handle.snapshotDir, *parts, false);
  if (!source.ok()) return false;
  const Fd target = openParent(root, *parts, true);
  if (!target.ok()) return false;
  // A missing copy answers false: the user must not believe the file came back.
  return copyEntry(source.get(), target.get(), name, true);
}

bool ProjectSnapshotService::restore(const ProjectSnapshotHandle& handle,
                                     const QList<ProjectFileChange>& changes) {
  const QString shortId = handle.id.left(8);
  if (!handle.cloned) {
    logInfo(QStringLiteral("restore skip: not cloned ") + shortId);
    return false;
  }
  bool ok = true;
  for (const ProjectFileChange& change : changes) ok = restoreChange(handle, change) && ok;
  logInfo(QStringLiteral("↩️ restore ") + shortId + QStringLiteral(" changes=") +
          QString::number(changes.size()) + QStringLiteral(" ok=") + boolText(ok));
  // A partial restore keeps the snapshot: it is the only copy of what is still missing.
  if (ok) discard(handle);
  return ok;
}

void ProjectSnapshotService::discard(const ProjectSnapshotHandle& handle) {
  if (!handle.snapshotDir.isEmpty()) QDir(handle.snapshotDir).removeRecursively();
  logInfo(QStringLiteral("🗑 discard ") + handle.id.left(8));
}

bool ProjectSnapshotService::holds(const ProjectSnapshotHandle& handle) const {
  return handle.cloned && !handle.snapshotDir.isEmpty() && QFileInfo(handle.snapshotDir).isDir();
}

void ProjectSnapshotService::discardInBackground(const ProjectSnapshotHandle& handle) {
  backgroundThreadPool(BackgroundPool::ui).start([handle] { discard(handle); });
}

void ProjectSnapshotService::removeOrphans() const {
  const QDir base(base_);
  if (!base.exists()) return;
  const QFileInfoList entries =
      base.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(entry.absoluteFilePath());
  }
  if (!entries.isEmpty())
    logInfo(QStringLiteral("🧹 启动清理孤儿快照 ") + QString::number(entries.size()) +
            QStringLiteral(" 个"));
}

bool ProjectSnapshotService::waitForPendingSnapshots(const QString& path,
                                                     std::chrono::milliseconds timeout) {
  return PendingFolderSnapshots::waitFor(path, timeout);
}
