#include "office/OfficeSave.h"

#include "office/OfficeFiles.h"
#include "office/OfficeValidation.h"
#include "platform/RenameWithoutReplacing.h"
#include "platform/TemporaryName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// 0666 less the process's umask, read from /proc without setting it (umask(2) reads only by
// setting, which would race other threads making files); 0600 where it cannot be read.
mode_t newFileMode() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0600;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (!line.startsWith("Umask:")) continue;
    bool ok = false;
    const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
    return ok ? mode_t(0666 & ~mask) : mode_t(0600);
  }
  return 0600;
}

OfficeError saveSystemError(int code) {
  return OfficeError{QString::fromLocal8Bit(std::strerror(code))};
}

QString upperUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Writes all of `data` to a new file made exclusive and without following a link, 0600 before
// any byte lands; the descriptor stays open for the mode change and the flush.
// `path` is relative to the open folder `dir` when one is given.
OfficeOutcome<int> writeNewFile(const QString& path, const QByteArray& data, int dir = AT_FDCWD) {
  const int fd = ::openat(dir, QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return saveSystemError(errno);
  for (qsizetype written = 0; written < data.size();) {
    const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return saveSystemError(code);
    }
    written += n;
  }
  return fd;
}

// Whether the open descriptor is the file that `path` names now (not followed if a link).
bool isFileAt(int fd, const QByteArray& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock, the temporary file and their clean-up, for every way out of one save. The lock file
// goes with the save that made it, so nothing of the app stays beside the user's document.
struct SaveScope {
  int lock = -1;
  QByteArray lockPath;
  int temporary = -1;
  QString temporaryPath;

  ~SaveScope() {
    if (temporary >= 0) ::close(temporary);
    if (!temporaryPath.isEmpty()) ::unlink(QFile::encodeName(temporaryPath).constData());
    if (lock >= 0) {
      // Removed while still locked, and only when it is still the file this save locked.
      if (isFileAt(lock, lockPath)) ::unlink(lockPath.constData());
      ::flock(lock, LOCK_UN);
      ::close(lock);
    }
  }
};

// Takes the target's lock in `scope`; the refusal otherwise. A lock file is removed when its
// save ends, so a lock taken on a file that an ending save removed meanwhile guards nothing: the
// lock counts only when the name still holds the locked file, else it is taken again.
std::optional<OfficeError> lockTarget(SaveScope& scope, const QByteArray& lockPath) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return OfficeError{QStringLiteral("不能锁定目标文件目录")};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return OfficeError{QStringLiteral("另一个保存正在进行")};
    }
    if (isFileAt(fd, lockPath)) {
      scope.lock = fd;
      scope.lockPath = lockPath;
      return std::nullopt;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  return OfficeError{QStringLiteral("另一个保存正在进行")};
}

bool sameBaseline(const std::optional<QString>& current, const std::optional<QString>& expected) {
  return current == expected;
}

}  // namespace

namespace {

QString officeLockPath(const QString& folder, const QString& target) {
  return folder + QStringLiteral("/.velto-office-") + OfficeFiles::contentDigest(target.toUtf8()) +
         QStringLiteral(".lock");
}

// ".velto-<UUID>.<extension>", the temporary name of earlier versions.
bool isEarlierOfficeTemporary(const QString& entry, const QString& extension) {
  const QString prefix = QStringLiteral(".velto-");
  const QString suffix = u'.' + extension;
  if (!entry.startsWith(prefix) || !entry.endsWith(suffix)) return false;
  const QString id = entry.mid(prefix.size(), entry.size() - prefix.size() - suffix.size());
  return id.size() == 36 && !QUuid::fromString(id).isNull();
}

bool leftoverOlderThan(const QByteArray& path, double cutoffSecs) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9 < cutoffSecs;
}

}  // namespace

int removeOfficeSaveLeftovers(const QString& path, double nowSecs) {
  constexpr double saveLastsAtMostSecs = 120;
  const double cutoff = nowSecs - saveLastsAtMostSecs;
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  const QString name = info.fileName();
  int removed = 0;
  const QString temporaryPrefix = u'.' + name + QStringLiteral(".velto-");
  for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const bool ours =
        (entry.startsWith(temporaryPrefix) && TemporaryName::matches(QFile::encodeName(entry))) ||
        isEarlierOfficeTemporary(entry, info.suffix());
    const QByteArray leftover = QFile::encodeName(folder + u'/' + entry);
    if (ours && leftoverOlderThan(leftover, cutoff) && ::unlink(leftover.constData()) == 0)
      ++removed;
  }
  // A lock no save holds: taken here first, so that a save starting meanwhile finds it gone
  // from its name and makes its own.
  QStringList targets{path, OfficeFiles::canonicalPath(path)};
  targets.removeDuplicates();
  for (const QString& target : targets) {
    const QByteArray lock = QFile::encodeName(officeLockPath(folder, target));
    if (!leftoverOlderThan(lock, cutoff)) continue;
    const int fd = ::open(lock.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(lock.constData()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

bool placeNewOfficeFile(const QString& temporary, const QString& target) {
  const QByteArray from = QFile::encodeName(temporary);
  const QByteArray to = QFile::encodeName(target);
  return RenameWithoutReplacing::move(AT_FDCWD, from.constData(), AT_FDCWD, to.constData()) == 0;
}

OfficeOutcome<QString> saveOfficeFile(const OfficeSaveRequest& request) {
  const QString target = request.inPlace ? request.path : OfficeFiles::canonicalPath(request.path);
  if (request.data.size() > OfficeFiles::sizeLimit)
    return OfficeError{QStringLiteral("导出文件超过 50 MB")};
  const QFileInfo targetInfo(target);
  const QString extension = targetInfo.suffix();
  const QString lower = extension.toLower();
  if (!request.isCopy && (lower == u"doc" || lower == u"dotx" || lower == u"xls"))
    return OfficeError{QStringLiteral("DOC／DOTX／XLS 必须另存为新格式副本")};

  const QString folder = targetInfo.absolutePath();
  SaveScope scope;
  const QString lockPath = officeLockPath(folder, target);
  if (auto refused = lockTarget(scope, QFile::encodeName(lockPath))) return *refused;

  const auto unchanged = [&](const char* changed) -> std::optional<OfficeError> {
    const OfficeOutcome<std::optional<QString>> current = currentOfficeFileDigest(target);
    if (!current.isOk()) return current.error();
    if (!sameBaseline(current.value(), request.expectedBaseline))
      return OfficeError{QString::fromUtf8(changed)};
    return std::nullopt;
  };
  if (auto failure = unchanged("磁盘文件已被其他程序修改，请重新载入或另存为")) return *failure;

  const QString temporaryPath =
      folder + u'/' +
      QFile::decodeName(TemporaryName::beside(QFile::encodeName(targetInfo.fileName())));
  OfficeOutcome<int> written = writeNewFile(temporaryPath, request.data);
  if (!written.isOk()) return written.error();
  scope.temporary = written.value();
  scope.temporaryPath = temporaryPath;

  // Only now, with every byte written under 0600, does the file take the target's mode, or a
  // new one the mode the user's umask gives their other files.
  struct stat targetStatus {};
  const mode_t mode = ::stat(QFile::encodeName(target).constData(), &targetStatus) == 0
                          ? targetStatus.st_mode & 07777
                          : newFileMode();
  if (::fchmod(scope.temporary, mode) != 0) return saveSystemError(errno);

  // The bytes in hand are validated, so what is checked is exactly what is put in place.
  if (!request.isCopy)
    if (const OfficeOutcome<OfficeDone> valid = validateOfficeFile(target, request.data);
        !valid.isOk())
      return valid.error();

  if (auto failure = unchanged("写盘期间目标已变化，请另存为")) return *failure;

  if (::fsync(scope.temporary) != 0) return saveSystemError(errno);
  const int flushed = scope.temporary;
  scope.temporary = -1;
  if (::close(flushed) != 0) return saveSystemError(errno);

  if (!request.expectedBaseline) {
    if (!placeNewOfficeFile(temporaryPath, target))
      return OfficeError{QStringLiteral("目标已存在或不能新建文件")};
  } else {
    if (request.keepBackup) {
      const OfficeOutcome<QByteArray> old = readOfficeFileInPlace(target);
      if (!old.isOk()) return old.error();
      if (OfficeFiles::contentDigest(old.value()) != *request.expectedBaseline)
        return OfficeError{QStringLiteral("确认后目标文件已变化，取消覆盖")};
      // The folder is opened without following a link another party may have planted there,
      // and the backup is made inside what was opened.
      const QByteArray backups = QFile::encodeName(folder + QStringLiteral("/.velto-backups"));
      if (::mkdir(backups.constData(), 0700) != 0 && errno != EEXIST) return saveSystemError(errno);
      const int dir = ::open(backups.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dir < 0) return saveSystemError(errno);
      if (::fchmod(dir, 0700) != 0) {
        const int code = errno;
        ::close(dir);
        return saveSystemError(code);
      }
      const OfficeOutcome<int> backup = writeNewFile(
          targetInfo.fileName() + u'.' + upperUuid() + QStringLiteral(".bak"), old.value(), dir);
      ::close(dir);
      if (!backup.isOk()) return backup.error();
      ::close(backup.value());
      const OfficeOutcome<std::optional<QString>> current = currentOfficeFileDigest(target);
      if (!current.isOk()) return current.error();
      if (current.value() != request.expectedBaseline)
        return OfficeError{QStringLiteral("备份期间目标已变化，取消覆盖")};
    }
    if (::rename(QFile::encodeName(temporaryPath).constData(),
                 QFile::encodeName(target).constData()) != 0)
      return OfficeError{QStringLiteral("不能替换目标文件，修改仍保留在编辑器")};
  }
  return OfficeFiles::contentDigest(request.data);
}
