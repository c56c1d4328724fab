#include "workspace/skills/SkillPackage.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <variant>

namespace SkillPackage {

namespace {

struct Entry {
  zip_uint64_t index = 0;
  QString name;  // relative, "/"-separated, without a trailing "/"
  bool isFolder = false;
  bool executable = false;
  zip_uint64_t size = 0;
};

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The entry's relative path when it stays inside the folder it is unpacked into.
std::optional<QString> confinedName(const QString& raw) {
  QString name = raw;
  if (name.endsWith(QLatin1Char('/'))) name.chop(1);
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name.contains(QChar(0)))
    return std::nullopt;
  for (const QString& part : name.split(QLatin1Char('/')))
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
      return std::nullopt;
  return name;
}

// Every entry checked, or the reason the archive is refused.
std::variant<QList<Entry>, QString> checkedEntries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || count > maxEntries) return QStringLiteral("too many entries");
  QList<Entry> entries;
  zip_uint64_t total = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE))
      return QStringLiteral("unreadable entry %1").arg(i);
    const QString raw = QString::fromUtf8(stat.name);
    const std::optional<QString> name = confinedName(raw);
    if (!name) return QStringLiteral("entry outside the folder: %1").arg(raw);
    Entry entry{i, *name, raw.endsWith(QLatin1Char('/')), false, stat.size};
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0)
      return QStringLiteral("unreadable entry %1").arg(raw);
    if (system == ZIP_OPSYS_UNIX) {
      const mode_t mode = attributes >> 16;
      const mode_t type = mode & S_IFMT;
      if (type == S_IFDIR)
        entry.isFolder = true;
      else if (type != 0 && type != S_IFREG)
        return QStringLiteral("not a plain file: %1").arg(raw);
      entry.executable = (mode & 0111) != 0;
    }
    if (entry.isFolder && entry.size != 0) return QStringLiteral("folder with data: %1").arg(raw);
    total += entry.size;
    if (total > zip_uint64_t(maxUnpackedBytes)) return QStringLiteral("unpacked size over cap");
    entries.append(entry);
  }
  return entries;
}

// Copies one entry's bytes to a new file; no more than it announced, whatever it holds.
std::optional<QString> writeEntry(zip_t* archive, const Entry& entry, const QString& path) {
  std::unique_ptr<zip_file_t, EntryCloser> source(zip_fopen_index(archive, entry.index, 0));
  if (!source) return QStringLiteral("cannot open entry %1").arg(entry.name);
  QFile target(path);
  if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return QStringLiteral("cannot create %1: %2").arg(entry.name, target.errorString());
  char buffer[64 * 1024];
  zip_uint64_t written = 0;
  while (true) {
    const zip_int64_t read = zip_fread(source.get(), buffer, sizeof buffer);
    if (read < 0) return QStringLiteral("cannot read entry %1").arg(entry.name);
    if (read == 0) break;
    written += zip_uint64_t(read);
    if (written > entry.size)
      return QStringLiteral("entry larger than announced: %1").arg(entry.name);
    if (target.write(buffer, read) != read)
      return QStringLiteral("cannot write %1: %2").arg(entry.name, target.errorString());
  }
  if (!target.flush()) return QStringLiteral("cannot write %1").arg(entry.name);
  const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther;
  const QFileDevice::Permissions runnable =
      QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  target.setPermissions(entry.executable ? readable | runnable : readable);
  return std::nullopt;
}

bool isRealFolder(const QFileInfo& info) {
  return info.isDir() && !info.isSymLink();
}

// Copies into `staging`, which holds the archive's entries, what else the existing folder
// `destination` holds (the user's own files, links as links), so that the staged folder is the
// whole new skill. A link or a file where the archive has a folder, or a folder where it has a
// file, refuses the update.
std::optional<QString> stageExisting(const QString& destination, const QString& staging) {
  QDirIterator walk(destination,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    walk.next();
    const QFileInfo existing = walk.fileInfo();
    const QString relative = QDir(destination).relativeFilePath(walk.filePath());
    const QString target = staging + QLatin1Char('/') + relative;
    struct stat staged {};
    const bool inArchive = ::lstat(QFile::encodeName(target).constData(), &staged) == 0;
    if (inArchive) {
      if (S_ISDIR(staged.st_mode) && !isRealFolder(existing))
        return QStringLiteral("not a folder in the skill: %1").arg(relative);
      if (!S_ISDIR(staged.st_mode) && isRealFolder(existing))
        return QStringLiteral("a folder stands where a file goes: %1").arg(relative);
      continue;
    }
    if (isRealFolder(existing)) {
      if (!QDir().mkdir(target)) return QStringLiteral("cannot create %1").arg(relative);
      QFile::setPermissions(target, existing.permissions());
    } else if (existing.isSymLink()) {
      char link[PATH_MAX];
      const ssize_t length =
          ::readlink(QFile::encodeName(existing.filePath()).constData(), link, sizeof link);
      if (length <= 0 || ::symlink(QByteArray(link, int(length)).constData(),
                                   QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("cannot keep the link %1").arg(relative);
    } else if (existing.isFile() && !QFile::copy(existing.filePath(), target)) {
      return QStringLiteral("cannot keep %1").arg(relative);
    }
  }
  return std::nullopt;
}

// Puts the staged folder in the place of `destination` with one exchange of the two names, so
// that a crash leaves either the old skill or the new one whole; the old one ends at `staging`.
// Without the exchange (an older kernel or file system) the old folder is renamed aside first.
std::optional<QString> swapInto(const QString& staging, const QString& destination) {
  const QByteArray from = QFile::encodeName(staging);
  const QByteArray to = QFile::encodeName(destination);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
    return std::nullopt;
  if (errno != EINVAL && errno != ENOSYS) return QStringLiteral("cannot move the skill into place");
  const QByteArray aside = from + "-old";
  if (std::rename(to.constData(), aside.constData()) != 0)
    return QStringLiteral("cannot move the old skill aside");
  if (std::rename(from.constData(), to.constData()) != 0) {
    std::rename(aside.constData(), to.constData());
    return QStringLiteral("cannot move the skill into place");
  }
  std::rename(aside.constData(), from.constData());
  return std::nullopt;
}

}  // namespace

std::optional<QString> unpack(const QByteArray& bytes, const QString& destination) {
  if (bytes.size() > maxPackedBytes) return QStringLiteral("package over the size cap");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
  if (!source) return QStringLiteral("cannot read the package");
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    zip_source_free(source);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return QStringLiteral("not a zip archive: %1").arg(reason);
  }
  zip_error_fini(&error);

  const auto checked = checkedEntries(archive.get());
  if (const auto* refusal = std::get_if<QString>(&checked)) return *refusal;

  const QFileInfo place(destination);
  if (place.isSymLink() || (place.exists() && !place.isDir()))
    return QStringLiteral("the skill's place is not a folder");
  const QString parent = place.absolutePath();
  if (!QDir().mkpath(parent)) return QStringLiteral("cannot create %1").arg(parent);
  QTemporaryDir staging(parent + QStringLiteral("/.install-XXXXXX"));
  if (!staging.isValid()) return QStringLiteral("cannot create a temporary folder");
  // The temporary folder becomes the skill's folder, which the agent reads like the user's own.
  QFile::setPermissions(staging.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);

  for (const Entry& entry : std::get<QList<Entry>>(checked)) {
    const QString path = staging.filePath(entry.name);
    const QString folder = entry.isFolder ? path : QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create %1").arg(entry.name);
    if (entry.isFolder) continue;
    if (auto failed = writeEntry(archive.get(), entry, path)) return failed;
  }

  if (!place.exists()) {
    if (!QDir().rename(staging.path(), destination))
      return QStringLiteral("cannot move the skill into place");
    return std::nullopt;
  }
  if (auto failed = stageExisting(destination, staging.path())) return failed;
  // The old skill lands in the staging folder, which goes with it.
  return swapInto(staging.path(), destination);
}

int sweepStaging(const QString& skillsFolder) {
  int removed = 0;
  const QFileInfoList entries =
      QDir(skillsFolder)
          .entryInfoList({QStringLiteral(".install-*")},
                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    if (QDir(entry.filePath()).removeRecursively()) ++removed;
  }
  return removed;
}

}  // namespace SkillPackage
