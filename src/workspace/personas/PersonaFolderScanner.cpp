#include "workspace/personas/PersonaFolderScanner.h"

#include "core/AppLogger.h"
#include "platform/AtomicFile.h"
#include "platform/GitIgnoreRules.h"
#include "platform/Paths.h"
#include "workspace/personas/PersonaLocalDiff.h"
#include "workspace/personas/PersonaLocalFilter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kScanTag = QStringLiteral("PersonaLocal");

void scanWarn(const QString& message) {
  AppLogger::shared().log(kScanTag, message, AppLogger::Level::warn);
}

double scannedMtime(const struct stat& info) {
  return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

bool isPermission(int error) {
  return error == EACCES || error == EPERM;
}

struct Walk {
  QString root;
  qint64 sizeLimit;
  int cap;
  int counted = 0;
  PersonaFolderScanner::Result result;
};

struct Entry {
  QByteArray disk;  // the name's bytes
  QString name;     // composed
};

// A folder's .gitignore as the scan reads it: through the folder's own descriptor, a regular
// file under 4 MiB, and only when it is UTF-8 throughout; else nothing.
QByteArray readIgnoreFile(int dirFd) {
  const int fd = ::openat(dirFd, ".gitignore", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info {};
  QByteArray bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < 4 * 1024 * 1024) {
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly)) bytes = file.readAll();
  }
  ::close(fd);
  return QByteArrayView(bytes).isValidUtf8() ? bytes : QByteArray();
}

// The rules read absolute paths: the root's own path and the key below it.
QString underRoot(const Walk& state, const QString& relative) {
  return relative.isEmpty() ? state.root : state.root + QLatin1Char('/') + relative;
}

void walk(Walk& state, int dirFd, const QString& prefix, const QByteArray& diskPrefix,
          QList<GitIgnoreRules::Level> levels) {
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    const int error = errno;
    ::close(dirFd);
    if (!prefix.isEmpty()) state.result.unreadableDirs.append(prefix);
    scanWarn(QStringLiteral("子目录读不了，这一轮按「没变」处理：") +
             (isPermission(error) ? QStringLiteral("没有权限")
                                  : QString::fromLocal8Bit(std::strerror(error))));
    return;
  }
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const QByteArray name(item->d_name);
    if (name == "." || name == "..") continue;
    entries.push_back({name, QFile::decodeName(name).normalized(QString::NormalizationForm_C)});
  }
  if (const QByteArray ignoreFile = readIgnoreFile(::dirfd(dir)); !ignoreFile.isEmpty())
    levels.append(GitIgnoreRules::parse(underRoot(state, prefix), ignoreFile));
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return PersonaLocalDiff::pathLess(a.name, b.name);
  });
  const int fd = ::dirfd(dir);
  for (const Entry& entry : entries) {
    if (++state.counted > state.cap) {
      if (!state.result.hitEntryCap) {
        state.result.hitEntryCap = true;
        if (!prefix.isEmpty()) state.result.unreadableDirs.append(prefix);
      }
      break;
    }
    const QString relative =
        (prefix.isEmpty() ? entry.name : prefix + QLatin1Char('/') + entry.name)
            .normalized(QString::NormalizationForm_C);
    const QByteArray diskRelative =
        diskPrefix.isEmpty() ? entry.disk : diskPrefix + '/' + entry.disk;
    state.result.lastTaken = relative;
    struct stat info {};
    if (::fstatat(fd, entry.disk.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      if (entry.name.startsWith(QLatin1Char('.')) ||
          PersonaLocalFilter::skippedDirectoryNames().contains(entry.name.toLower()) ||
          GitIgnoreRules::ignores(levels, underRoot(state, relative), true))
        continue;
      const int child =
          ::openat(fd, entry.disk.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        const int error = errno;
        state.result.unreadableDirs.append(relative);
        scanWarn(QStringLiteral("子目录读不了，这一轮按「没变」处理：") +
                 (isPermission(error) ? QStringLiteral("没有权限")
                                      : QString::fromLocal8Bit(std::strerror(error))));
        continue;
      }
      walk(state, child, relative, diskRelative, levels);
      if (state.result.hitEntryCap) break;
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    const std::optional<QString> key = PersonaLocalFilter::normalizeRelPath(relative);
    if (!key) continue;
    const qint64 size = info.st_size;
    const bool ignored = GitIgnoreRules::ignores(levels, underRoot(state, *key), false);
    const PersonaLocalFilter::Verdict verdict =
        PersonaLocalFilter::classify(*key, size, state.sizeLimit);
    if (verdict == PersonaLocalFilter::Verdict::ok && !ignored) {
      state.result.files.insert(*key, {size, scannedMtime(info)});
      state.result.diskPaths.insert(*key, diskRelative);
      continue;
    }
    const QString reason =
        ignored ? QStringLiteral("gitignore") : PersonaLocalFilter::reasonText(verdict);
    if (PersonaLocalDiff::reportedSkipReasons().contains(reason))
      state.result.clientSkipped.insert(*key, {reason, size});
  }
  ::closedir(dir);
}

// The root is the canonical folder that was checked: opened only when no component of it is a
// link by now (the opened folder's own path is the root itself), so a folder swapped for a link
// after the check is not read.
int openRoot(const QString& root) {
  const int fd =
      ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  char opened[PATH_MAX];
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  const ssize_t length = ::readlink(self.constData(), opened, sizeof opened);
  if (length <= 0 || QFile::decodeName(QByteArray(opened, int(length))) != root) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

}  // namespace

namespace PersonaFolderScanner {

Outcome scan(const QString& root, qint64 sizeLimit, int cap) {
  Outcome outcome;
  struct stat info {};
  if (::stat(QFile::encodeName(root).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    return outcome;
  const int fd = openRoot(root);
  if (fd < 0) {
    outcome.status = isPermission(errno) ? Status::permissionDenied : Status::rootMissing;
    return outcome;
  }
  Walk state{root, sizeLimit, cap};
  walk(state, fd, QString(), QByteArray(), {});
  if (!state.result.hitEntryCap) state.result.lastTaken.reset();
  outcome.status = Status::scanned;
  outcome.result = std::move(state.result);
  return outcome;
}

PersonaLocalStats statFiles(const QString& root, const QHash<QString, QByteArray>& diskPaths) {
  PersonaLocalStats stats;
  for (auto it = diskPaths.cbegin(); it != diskPaths.cend(); ++it) {
    const int fd = openBeneath(root, *it);
    if (fd < 0) continue;
    if (const auto stat = statOf(fd)) stats.insert(it.key(), *stat);
    ::close(fd);
  }
  return stats;
}

int openBeneath(const QString& root, const QByteArray& diskPath) {
  const int rootFd = openRoot(root);
  if (rootFd < 0) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = int(::syscall(SYS_openat2, rootFd, diskPath.constData(), &how, sizeof how));
  ::close(rootFd);
  if (fd < 0) return -1;
  struct stat info {};
  // A fifo or device at the path must not be read from.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<PersonaLocalStat> statOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return PersonaLocalStat{info.st_size, scannedMtime(info)};
}

std::optional<QString> fileSHA256(const QString& root, const QByteArray& diskPath) {
  const int fd = openBeneath(root, diskPath);
  if (fd < 0) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray chunk(hashChunk, Qt::Uninitialized);
  for (;;) {
    const ssize_t read = ::read(fd, chunk.data(), size_t(chunk.size()));
    if (read < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (read == 0) break;
    hash.addData(QByteArrayView(chunk.constData(), read));
  }
  ::close(fd);
  return QString::fromLatin1(hash.result().toHex());
}

}  // namespace PersonaFolderScanner

QString PersonaLocalLedgerStore::defaultDirectory() {
  return Paths::appSupportDirectory() + QStringLiteral("/persona_local");
}

QString PersonaLocalLedgerStore::fileFor(qint64 bindingId) const {
  if (directory_.isEmpty()) return {};
  return directory_ + QStringLiteral("/binding-%1.json").arg(bindingId);
}

PersonaLocalBindingState PersonaLocalLedgerStore::load(qint64 bindingId,
                                                       const QString& rootPath) const {
  const PersonaLocalBindingState fresh{bindingId, rootPath, std::nullopt, {}, {}};
  const QString path = fileFor(bindingId);
  if (path.isEmpty() || !QFile::exists(path)) return fresh;
  QFile file(path);
  QString reason;
  std::optional<PersonaLocalBindingState> state;
  if (!file.open(QIODevice::ReadOnly)) {
    reason = file.errorString();
  } else {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
      reason = error.errorString();
    else if (!document.isObject() ||
             !(state = PersonaLocalBindingState::fromJSON(document.object())))
      reason = QStringLiteral("内容不是台账");
  }
  if (!state) {
    scanWarn(QStringLiteral("binding=%1 台账读不出来（%2），重新建").arg(bindingId).arg(reason));
    return fresh;
  }
  if (state->bindingId != bindingId || state->rootPath != rootPath) {
    scanWarn(QStringLiteral("binding=%1 台账的根目录对不上，重新建").arg(bindingId));
    return fresh;
  }
  return *state;
}

bool PersonaLocalLedgerStore::save(const PersonaLocalBindingState& state) const {
  if (directory_.isEmpty()) return false;
  const auto fail = [&state](const QString& reason) {
    scanWarn(QStringLiteral("binding=%1 台账写不进去：%2").arg(state.bindingId).arg(reason));
    return false;
  };
  if (!QDir().mkpath(directory_)) return fail(QStringLiteral("建不了目录"));
  QFile::setPermissions(directory_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray bytes = QJsonDocument(state.toJSON()).toJson(QJsonDocument::Compact);
  AtomicWriteOptions options;
  options.permissions = QFile::ReadOwner | QFile::WriteOwner;
  if (const auto error = replaceFileAtomically(fileFor(state.bindingId), bytes, options))
    return fail(*error);
  return true;
}

void PersonaLocalLedgerStore::remove(qint64 bindingId) const {
  const QString path = fileFor(bindingId);
  if (path.isEmpty()) return;
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
    scanWarn(QStringLiteral("binding=%1 台账删不掉：%2")
                 .arg(bindingId)
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
  }
}

void PersonaLocalLedgerStore::pruneOrphans(const QSet<qint64>& keep) const {
  if (directory_.isEmpty()) return;
  const QDir dir(directory_);
  if (!dir.exists()) return;
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!name.startsWith(QLatin1String("binding-")) || !name.endsWith(QLatin1String(".json")))
      continue;
    const QString middle = name.mid(8, name.size() - 8 - 5);
    bool ok = false;
    const qint64 id = middle.toLongLong(&ok, 10);
    if (!middle.isEmpty() && ok && !keep.contains(id)) remove(id);
  }
}
