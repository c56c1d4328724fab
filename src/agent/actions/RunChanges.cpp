#include "agent/actions/RunChanges.h"

#include "agent/actions/ProjectMemoryGuard.h"
#include "agent/server/PathParts.h"
#include "agent/server/ScopedPath.h"
#include "core/AppLogger.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

using Type = ChangeJudge::Change::Type;

QByteArray runEncoded(const QString& path) {
  return QFile::encodeName(path);
}

std::optional<struct stat> runLstat(const QString& path) {
  struct stat info {};
  if (::lstat(runEncoded(path).constData(), &info) != 0) return std::nullopt;
  return info;
}

bool runIsWhiteout(const struct stat& info) {
  return S_ISCHR(info.st_mode) && info.st_rdev == makedev(0, 0);
}

// An upper folder that hides the real folder's entries below it. The kernel marks it with a
// trusted attribute when the overlay was mounted with full rights, with a user one inside a
// user namespace.
bool runIsOpaque(const QString& folder) {
  char value[4] = {};
  const QByteArray name = runEncoded(folder);
  for (const char* attribute : {"trusted.overlay.opaque", "user.overlay.opaque"}) {
    const ssize_t length = ::lgetxattr(name.constData(), attribute, value, sizeof value);
    if (length > 0 && value[0] == 'y') return true;
  }
  return false;
}

QString runJoin(const QString& folder, const QString& name) {
  return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

QStringList runNames(const QString& folder) {
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString runReadLink(const QString& path) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(runEncoded(path).constData(), target, sizeof target);
  return length < 0 ? QString() : QFile::decodeName(QByteArray(target, int(length)));
}

// Whether two regular files hold the same bytes, read side by side.
bool runSameBytes(const QString& a, const QString& b) {
  QFile first(a);
  QFile second(b);
  if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
  if (first.size() != second.size()) return false;
  constexpr qint64 chunk = 1 << 16;
  while (!first.atEnd()) {
    if (first.read(chunk) != second.read(chunk)) return false;
  }
  return true;
}

// What a copied-up entry changed of the real one it stands over; none when nothing.
std::optional<Type> runCopiedUpChange(const QString& upper, const struct stat& up,
                                      const QString& real, const struct stat& down) {
  if (S_ISLNK(up.st_mode) || S_ISLNK(down.st_mode)) {
    if (S_ISLNK(up.st_mode) != S_ISLNK(down.st_mode)) return Type::contentChanged;
    return runReadLink(upper) == runReadLink(real) ? std::nullopt
                                                   : std::optional(Type::contentChanged);
  }
  if (S_ISREG(up.st_mode) && S_ISREG(down.st_mode) && !runSameBytes(upper, real))
    return Type::contentChanged;
  if ((up.st_mode & 07777) != (down.st_mode & 07777)) return Type::modeChanged;
  return std::nullopt;
}

struct RunWalkItem {
  QString relative;
  bool realVisible;
};

// This launch's mark on its stores: the start's recovery leaves the stores of runs still going.
const QString& runLaunch() {
  static const QString launch = QUuid::createUuid().toString(QUuid::Id128);
  return launch;
}

QString runRecordPath(const QString& root) {
  return root + QStringLiteral("/record.json");
}

QJsonObject runReadRecord(const QString& root) {
  QFile file(runRecordPath(root));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.read(1 << 22)).object();
}

bool runWriteRecord(const QString& root, const QJsonObject& record) {
  return writeFileAtomically(runRecordPath(root), QJsonDocument(record).toJson());
}

QString runChangeText(Type type) {
  switch (type) {
    case Type::created:
      return QStringLiteral("新建");
    case Type::contentChanged:
      return QStringLiteral("修改");
    case Type::modeChanged:
      return QStringLiteral("改权限");
    case Type::deleted:
      return QStringLiteral("删除");
  }
  return {};
}

QJsonArray runHeldJson(const QList<RunChanges::HeldChange>& held) {
  QJsonArray array;
  for (const RunChanges::HeldChange& change : held)
    array.append(QJsonObject{{QStringLiteral("path"), change.path},
                             {QStringLiteral("change"), change.change},
                             {QStringLiteral("kind"), change.kind},
                             {QStringLiteral("why"), change.why}});
  return array;
}

void runRemoveFolder(const QString& folder) {
  // The overlay's work folder holds a folder the kernel made without search rights for anyone.
  const QString work = folder + QStringLiteral("/work/work");
  ::chmod(runEncoded(work).constData(), 0700);
  QDir(folder).removeRecursively();
}

// The made-by lists: one file per owner and kind, a line per file ("<stamp>\t<path>", the last
// line of a path wins), read once per process. "made" holds the programs the owner's runs made,
// each with the stamp of the file they left (its inode and modification time), so a file the user
// replaced or edited since is the user's again; "removed" the user's programs the runs deleted,
// whose path a later run's new file takes over.
std::mutex& runMadeLock() {
  static std::mutex lock;
  return lock;
}
QHash<QString, QHash<QString, QString>>& runMadeCache() {
  static QHash<QString, QHash<QString, QString>> cache;
  return cache;
}
QString runMadeFile(const QString& owner, const char* kind) {
  return RunChanges::storesFolder() + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') +
         QString::fromLatin1(QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(32)) +
         QStringLiteral(".txt");
}
QHash<QString, QString>& runMadeList(const QString& owner, const char* kind) {
  QHash<QString, QHash<QString, QString>>& cache = runMadeCache();
  const QString file = runMadeFile(owner, kind);
  auto found = cache.find(file);
  if (found != cache.end()) return *found;
  QHash<QString, QString> paths;
  QFile list(file);
  if (list.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : list.readAll().split('\n')) {
      const qsizetype tab = line.indexOf('\t');
      if (tab > 0) paths.insert(QString::fromUtf8(line.mid(tab + 1)), QString::fromUtf8(line.left(tab)));
    }
  }
  return *cache.insert(file, paths);
}

// The file at `path` as it stands: its inode and modification time; empty when it is gone.
QString runStamp(const QString& path) {
  const std::optional<struct stat> info = runLstat(path);
  if (!info) return {};
  return QString::number(info->st_ino) + QLatin1Char(':') + QString::number(info->st_mtim.tv_sec) +
         QLatin1Char('.') + QString::number(info->st_mtim.tv_nsec);
}

// Whether the file at `path` runs as a program: an execute bit or a "#!" line.
bool runIsProgram(const QString& path) {
  const std::optional<struct stat> info = runLstat(path);
  if (!info || !S_ISREG(info->st_mode)) return false;
  if (info->st_mode & 0111) return true;
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

void runRecordIn(const QString& owner, const char* kind,
                 const QList<std::pair<QString, QString>>& stamped) {
  if (owner.isEmpty() || stamped.isEmpty()) return;
  const std::lock_guard guard(runMadeLock());
  QHash<QString, QString>& list = runMadeList(owner, kind);
  QByteArray lines;
  for (const auto& [path, stamp] : stamped) {
    if (list.value(path) == stamp && list.contains(path)) continue;
    list.insert(path, stamp);
    lines += stamp.toUtf8() + '\t' + path.toUtf8() + '\n';
  }
  if (lines.isEmpty()) return;
  QDir().mkpath(RunChanges::storesFolder() + QLatin1Char('/') + QLatin1String(kind));
  QFile file(runMadeFile(owner, kind));
  if (file.open(QIODevice::Append)) file.write(lines);
}

// Records the programs among `landed` (changes now in the real folder) that the owner's runs made
// or rebuilt: a new one, or a change of one it had made.
void runRecordMade(const QString& owner, const QList<RunChanges::Change>& landed) {
  QList<std::pair<QString, QString>> stamped;
  for (const RunChanges::Change& change : landed) {
    if (change.folder || change.type == Type::deleted || !runIsProgram(change.path)) continue;
    if (change.type != Type::created && !RunChanges::madeBy(owner, change.path)) continue;
    stamped.append({change.path, runStamp(change.path)});
  }
  runRecordIn(owner, "made", stamped);
}

bool runRemovedBy(const QString& owner, const QString& path) {
  if (owner.isEmpty()) return false;
  const std::lock_guard guard(runMadeLock());
  return runMadeList(owner, "removed").contains(path);
}

// Puts the upper layer's `change` into the real folder: a deletion removes the real entry, a
// folder is made with its mode, a file or link is moved (copied where the store lies on another
// file system) over the real one. The cause when it failed.
std::optional<QString> runApply(const RunChanges::Change& change, const QString& upper) {
  const QString from = runJoin(upper, change.relative);
  const QString to = change.path;
  // Nothing lands through a link: the real folder above the change is where the run saw it.
  const QString parent = to.left(to.lastIndexOf(QLatin1Char('/')));
  char resolved[PATH_MAX];
  if (::realpath(runEncoded(parent).constData(), resolved) == nullptr ||
      QFile::decodeName(resolved) != (parent.isEmpty() ? QStringLiteral("/") : parent))
    return QStringLiteral("上层文件夹已不在原处");
  if (change.type == Type::deleted) {
    const std::optional<struct stat> real = runLstat(to);
    if (real) {
      const bool removed =
          S_ISDIR(real->st_mode) ? QDir(to).removeRecursively() : QFile::remove(to);
      if (!removed) return QString::fromLocal8Bit(std::strerror(errno));
    }
    const std::optional<struct stat> up = runLstat(from);
    if (up && runIsWhiteout(*up)) ::unlink(runEncoded(from).constData());
    return std::nullopt;
  }
  const std::optional<struct stat> up = runLstat(from);
  if (!up) return std::nullopt;  // landed before a crash
  if (S_ISDIR(up->st_mode)) {
    if (change.type == Type::modeChanged || runLstat(to)) {
      if (::chmod(runEncoded(to).constData(), up->st_mode & 07777) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
      return std::nullopt;
    }
    if (::mkdir(runEncoded(to).constData(), up->st_mode & 07777) != 0 && errno != EEXIST)
      return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(up->st_mode) && !S_ISLNK(up->st_mode)) return QStringLiteral("不是普通文件或链接");
  if (::rename(runEncoded(from).constData(), runEncoded(to).constData()) == 0) return std::nullopt;
  if (errno != EXDEV) return QString::fromLocal8Bit(std::strerror(errno));
  // Another file system: a copy beside the target, then one rename over it.
  const QString beside = parent + QStringLiteral("/.velto-land-") +
                         QUuid::createUuid().toString(QUuid::Id128).left(12);
  if (S_ISLNK(up->st_mode)) {
    if (::symlink(runEncoded(runReadLink(from)).constData(), runEncoded(beside).constData()) != 0)
      return QString::fromLocal8Bit(std::strerror(errno));
  } else {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return source.errorString();
    const std::optional<QString> failure = replaceFileAtomically(
        beside, source.readAll(), {.newFile = AtomicWriteOptions::NewFile::userDefault});
    if (failure) return failure;
    ::chmod(runEncoded(beside).constData(), up->st_mode & 07777);
  }
  if (::rename(runEncoded(beside).constData(), runEncoded(to).constData()) != 0) {
    const QString cause = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(runEncoded(beside).constData());
    return cause;
  }
  ::unlink(runEncoded(from).constData());
  return std::nullopt;
}

// The user's programs among the deletions of `changes` that the owner's runs did not make, as the
// real folder holds them before the deletions land.
QList<std::pair<QString, QString>> runRemovedPrograms(const QString& owner,
                                                      const QList<RunChanges::Change>& changes) {
  QList<std::pair<QString, QString>> removed;
  for (const RunChanges::Change& change : changes) {
    if (change.type != Type::deleted) continue;
    QStringList files{change.path};
    if (change.folder) {
      QDirIterator below(change.path, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
      while (below.hasNext()) files << below.next();
    }
    for (const QString& file : files)
      if (runIsProgram(file) && !RunChanges::madeBy(owner, file)) removed.append({file, QStringLiteral("-")});
  }
  return removed;
}

// Lands the changes the store holds for the user (they kept them), unjudged but for the project
// memory, and only those the card listed: a copy the run left of a file it did not change, or
// one the user changed since, stays as the user has it.
QStringList runLandAll(const RunChanges::Store& store, const QStringList& listed, int* landed) {
  QStringList failed;
  QList<RunChanges::Change> applied;
  QList<RunChanges::Change> kept;
  for (const RunChanges::Change& change : RunChanges::changes(store.upper(), store.bound)) {
    const bool inList = std::any_of(listed.cbegin(), listed.cend(), [&change](const QString& path) {
      return PathParts::within(change.path, path);
    });
    if (inList && !ProjectMemoryGuard::isInMemoryFolder(change.path)) kept.append(change);
  }
  runRecordIn(store.owner, "removed", runRemovedPrograms(store.owner, kept));
  for (const RunChanges::Change& change : kept) {
    if (const std::optional<QString> failure = runApply(change, store.upper())) {
      failed << change.path + QStringLiteral("：") + *failure;
      continue;
    }
    if (landed) ++*landed;
    applied.append(change);
  }
  runRecordMade(store.owner, applied);
  return failed;
}

std::optional<RunChanges::Store> runStoreOf(const QString& id) {
  if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
    return std::nullopt;
  const QString root = RunChanges::storesFolder() + QLatin1Char('/') + id;
  const QJsonObject record = runReadRecord(root);
  if (record.isEmpty()) return std::nullopt;
  return RunChanges::Store{id, root, record.value(QStringLiteral("bound")).toString(),
                           record.value(QStringLiteral("owner")).toString()};
}

}  // namespace

QString RunChanges::storesFolder() {
  return Paths::appSupportDirectory() + QStringLiteral("/agent-runs");
}

std::optional<RunChanges::Store> RunChanges::create(const QString& bound, const QString& owner,
                                                    QString* failure) {
  const QString id = QUuid::createUuid().toString(QUuid::Id128);
  Store store{id, storesFolder() + QLatin1Char('/') + id, bound, owner};
  if (!Paths::ensurePrivateDirectory(store.root) || !QDir().mkpath(store.upper()) ||
      !QDir().mkpath(store.work()) ||
      !runWriteRecord(store.root, {{QStringLiteral("bound"), bound},
                                   {QStringLiteral("owner"), owner},
                                   {QStringLiteral("state"), QStringLiteral("running")},
                                   {QStringLiteral("launch"), runLaunch()},
                                   {QStringLiteral("created_at"),
                                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}})) {
    if (failure)
      *failure = QStringLiteral("无法在本程序的数据文件夹里建立改动暂存区：") + store.root;
    runRemoveFolder(store.root);
    return std::nullopt;
  }
  // The upper layer takes the bound folder's own mode, as the merged folder shows it.
  if (const std::optional<struct stat> real = runLstat(bound))
    ::chmod(runEncoded(store.upper()).constData(), real->st_mode & 07777);
  return store;
}

QList<RunChanges::Change> RunChanges::changes(const QString& upper, const QString& bound) {
  QList<Change> found;
  const auto add = [&](const QString& relative, Type type, bool folder) {
    found.append({runJoin(bound, relative), relative, type, folder});
  };
  // Depth first with an explicit list, so no depth of the tree is too deep to see.
  QList<RunWalkItem> pending{{QString(), true}};
  while (!pending.isEmpty()) {
    const RunWalkItem item = pending.takeLast();
    const QString upFolder = runJoin(upper, item.relative);
    QList<RunWalkItem> below;
    for (const QString& name : runNames(upFolder)) {
      const QString relative =
          item.relative.isEmpty() ? name : item.relative + QLatin1Char('/') + name;
      const QString upPath = runJoin(upper, relative);
      const QString realPath = runJoin(bound, relative);
      const std::optional<struct stat> up = runLstat(upPath);
      if (!up) continue;
      const std::optional<struct stat> real =
          item.realVisible ? runLstat(realPath) : std::optional<struct stat>();
      if (runIsWhiteout(*up)) {
        if (real) add(relative, Type::deleted, S_ISDIR(real->st_mode));
        continue;
      }
      if (S_ISDIR(up->st_mode)) {
        const bool merged = real && S_ISDIR(real->st_mode) && !runIsOpaque(upPath);
        if (merged) {
          if ((up->st_mode & 07777) != (real->st_mode & 07777))
            add(relative, Type::modeChanged, true);
        } else {
          if (real) add(relative, Type::deleted, S_ISDIR(real->st_mode));
          add(relative, Type::created, true);
        }
        below.append({relative, merged});
        continue;
      }
      if (!real) {
        add(relative, Type::created, false);
      } else if (S_ISDIR(real->st_mode)) {
        add(relative, Type::deleted, true);
        add(relative, Type::created, false);
      } else if (const std::optional<Type> type = runCopiedUpChange(upPath, *up, realPath, *real)) {
        add(relative, *type, false);
      }
    }
    // Parents before what lies in them: the folders below are walked in name order next.
    for (auto it = below.crbegin(); it != below.crend(); ++it) pending.append(*it);
  }
  return found;
}

std::optional<QString> RunChanges::LayeredView::source(const QString& path) const {
  if (!PathParts::within(path, bound_)) return path;
  const QString relative = path.mid(bound_.size() + 1);
  bool realVisible = true;
  QString walked;
  const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    walked = walked.isEmpty() ? parts.at(i) : walked + QLatin1Char('/') + parts.at(i);
    const std::optional<struct stat> up = runLstat(runJoin(upper_, walked));
    if (!up) continue;
    if (runIsWhiteout(*up)) return std::nullopt;
    const bool last = i + 1 == parts.size();
    if (!S_ISDIR(up->st_mode)) {
      if (last) return runJoin(upper_, walked);
      return std::nullopt;
    }
    if (runIsOpaque(runJoin(upper_, walked))) realVisible = false;
    if (last) return runJoin(upper_, walked);
  }
  if (parts.isEmpty()) return bound_;
  const std::optional<struct stat> real = runLstat(path);
  if (!realVisible || !real) return std::nullopt;
  return path;
}

std::optional<ChangeJudge::Entry> RunChanges::LayeredView::entry(const QString& path) const {
  const std::optional<QString> from = source(path);
  if (!from) return std::nullopt;
  const std::optional<struct stat> info = runLstat(*from);
  if (!info) return std::nullopt;
  ChangeJudge::Entry entry;
  entry.type = S_ISREG(info->st_mode)   ? ChangeJudge::Entry::Type::file
               : S_ISDIR(info->st_mode) ? ChangeJudge::Entry::Type::folder
               : S_ISLNK(info->st_mode) ? ChangeJudge::Entry::Type::link
                                        : ChangeJudge::Entry::Type::other;
  entry.mode = quint32(info->st_mode & 07777);
  return entry;
}

QByteArray RunChanges::LayeredView::head(const QString& path, qsizetype bytes) const {
  return read(path, bytes);
}

QByteArray RunChanges::LayeredView::read(const QString& path, qsizetype maxBytes) const {
  const std::optional<QString> from = source(path);
  if (!from) return {};
  QFile file(*from);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(maxBytes);
}

RunChanges::Landing RunChanges::land(const Store& store) {
  Landing landing;
  const QList<Change> all = changes(store.upper(), store.bound);
  const ChangeJudge::RealView before;
  const LayeredView after(store.upper(), store.bound);
  const ChangeJudge::Context context{
      .home = ScopedPath::canonicalHome(),
      .before = &before,
      .after = &after,
      .madeByConversation =
          [owner = store.owner](const QString& path) { return RunChanges::madeBy(owner, path); },
  };
  // Judged before anything lands, against the files as the run left them.
  QList<std::optional<ChangeJudge::Held>> verdicts;
  QList<std::pair<QString, ChangeJudge::Held>> heldFolders;
  for (const Change& change : all) {
    std::optional<ChangeJudge::Held> held = ChangeJudge::judge({change.path, change.type}, context);
    // What lies in a held folder waits with it: it could not land without the folder.
    for (qsizetype i = 0; i < heldFolders.size() && !held; ++i) {
      if (PathParts::within(change.path, heldFolders.at(i).first)) held = heldFolders.at(i).second;
    }
    // A new program where the user's own one stood before this conversation's runs removed it
    // takes its place: judged as the change of it.
    if (!held && change.type == Type::created && !change.folder &&
        runRemovedBy(store.owner, change.path) && runIsProgram(after.source(change.path).value_or(QString())))
      held = ChangeJudge::Held{ChangeJudge::Kind::userProgram,
                               QStringLiteral("这里原是你的程序，本会话的运行先删掉了它，又放了新的程序在原处；"
                                              "你以后照常运行它时会执行新写入的内容。")};
    if (held && change.folder && change.type == Type::created)
      heldFolders.append({change.path, *held});
    verdicts.append(held);
  }
  // A deletion of what holds a held change waits with it: landed first, it would remove the
  // user's own file before the user decides.
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (verdicts.at(i) || all.at(i).type != Type::deleted) continue;
    for (qsizetype j = 0; j < all.size() && !verdicts.at(i); ++j) {
      if (j != i && verdicts.at(j) && all.at(j).type != Type::deleted &&
          PathParts::within(all.at(j).path, all.at(i).path))
        verdicts[i] = verdicts.at(j);
    }
  }
  QList<Change> applied;
  QList<Change> deleting;
  for (qsizetype i = 0; i < all.size(); ++i)
    if (!verdicts.at(i) && !ProjectMemoryGuard::isInMemoryFolder(all.at(i).path))
      deleting.append(all.at(i));
  runRecordIn(store.owner, "removed", runRemovedPrograms(store.owner, deleting));
  for (qsizetype i = 0; i < all.size(); ++i) {
    const Change& change = all.at(i);
    // The project memory changes only through its own action; a run's change there never lands.
    if (ProjectMemoryGuard::isInMemoryFolder(change.path)) {
      landing.failed << change.path +
                            QStringLiteral("：项目记忆只能用 project_memory_append 记一条要点");
      continue;
    }
    if (const std::optional<ChangeJudge::Held>& held = verdicts.at(i)) {
      landing.held.append(
          {change.path, runChangeText(change.type), ChangeJudge::kindText(held->kind), held->why});
      continue;
    }
    if (const std::optional<QString> failure = runApply(change, store.upper())) {
      landing.failed << change.path + QStringLiteral("：") + *failure;
      continue;
    }
    ++landing.landed;
    applied.append(change);
  }
  runRecordMade(store.owner, applied);
  if (landing.held.isEmpty()) {
    runRemoveFolder(store.root);
    return landing;
  }
  // A held deletion must not also remove what the user keeps: its whiteout stays until decided.
  QJsonObject record = runReadRecord(store.root);
  record.insert(QStringLiteral("state"), QStringLiteral("held"));
  record.insert(QStringLiteral("held"), runHeldJson(landing.held));
  runWriteRecord(store.root, record);
  landing.heldId = store.id;
  AppLogger::shared().log(
      QStringLiteral("Sandbox"),
      QStringLiteral("⚠️ 沙箱运行的 ") + QString::number(landing.held.size()) +
          QStringLiteral(" 项改动会在用户以后运行程序时执行，已暂缓待用户决定"));
  return landing;
}

RunChanges::Decision RunChanges::decision(const QString& id) {
  const std::optional<Store> store = runStoreOf(id);
  if (!store) return Decision::unknown;
  const QString state = runReadRecord(store->root).value(QStringLiteral("state")).toString();
  if (state == QLatin1String("kept")) return Decision::kept;
  if (state == QLatin1String("dropped")) return Decision::dropped;
  return Decision::pending;
}

QList<RunChanges::HeldChange> RunChanges::heldChanges(const QString& id) {
  QList<HeldChange> held;
  const std::optional<Store> store = runStoreOf(id);
  if (!store) return held;
  for (const QJsonValue& value :
       runReadRecord(store->root).value(QStringLiteral("held")).toArray()) {
    const QJsonObject change = value.toObject();
    held.append({change.value(QStringLiteral("path")).toString(),
                 change.value(QStringLiteral("change")).toString(),
                 change.value(QStringLiteral("kind")).toString(),
                 change.value(QStringLiteral("why")).toString()});
  }
  return held;
}

RunChanges::Decision RunChanges::decide(const QString& id, bool keep) {
  const std::optional<Store> store = runStoreOf(id);
  if (!store) return Decision::unknown;
  QJsonObject record = runReadRecord(store->root);
  if (record.value(QStringLiteral("state")).toString() != QLatin1String("held"))
    return decision(id);
  if (keep) {
    QStringList listed;
    for (const HeldChange& change : heldChanges(id)) listed << change.path;
    const QStringList failed = runLandAll(*store, listed, nullptr);
    for (const QString& line : failed)
      AppLogger::shared().log(QStringLiteral("Sandbox"),
                              QStringLiteral("✗ 保留的改动未能写入: ") + line);
  }
  // The decision is written before the layers go, so a crash between them keeps it.
  record.insert(QStringLiteral("state"), keep ? QStringLiteral("kept") : QStringLiteral("dropped"));
  runWriteRecord(store->root, record);
  runRemoveFolder(store->upper());
  runRemoveFolder(store->work());
  return keep ? Decision::kept : Decision::dropped;
}

QString RunChanges::replyNotice(const Landing& landing) {
  QStringList lines;
  if (!landing.held.isEmpty()) {
    QStringList listed;
    for (const HeldChange& change : landing.held)
      listed << change.change + QStringLiteral(" ") + change.path + QStringLiteral("（") +
                    change.kind + QStringLiteral("）");
    lines << QStringLiteral(
                 "以下改动会在用户以后运行程序时自动执行，已暂缓，尚未写入用户的文件夹："
                 "用户在对话里的卡片上选择保留或撤销。不要说这些改动已经完成，也不要换"
                 "别的方式重试：") +
                 listed.join(QStringLiteral("；"));
  }
  if (!landing.failed.isEmpty())
    lines << QStringLiteral("这些改动未能写入用户的文件夹：") +
                 landing.failed.join(QStringLiteral("；"));
  return lines.join(QLatin1Char('\n'));
}

QJsonObject RunChanges::replyFields(const Landing& landing) {
  QJsonObject fields;
  const QString notice = replyNotice(landing);
  if (notice.isEmpty()) return fields;
  fields.insert(QStringLiteral("notice"), notice);
  if (!landing.heldId.isEmpty())
    fields.insert(QStringLiteral("held_changes"),
                  QJsonObject{{QStringLiteral("id"), landing.heldId},
                              {QStringLiteral("title"), heldCardTitle()},
                              {QStringLiteral("changes"), runHeldJson(landing.held)}});
  return fields;
}

QString RunChanges::heldCardTitle() {
  return QStringLiteral("这些改动会在你以后运行程序时自动执行，已暂缓");
}

QStringList RunChanges::recover() {
  QStringList holding;
  for (const QString& id : QDir(storesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::optional<Store> store = runStoreOf(id);
    if (!store) continue;
    const QJsonObject record = runReadRecord(store->root);
    const QString state = record.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("running") &&
        record.value(QStringLiteral("launch")).toString() != runLaunch()) {
      const Landing landing = land(*store);
      if (!landing.heldId.isEmpty()) holding << id;
    } else if (state == QLatin1String("held")) {
      holding << id;
    }
  }
  return holding;
}

bool RunChanges::madeBy(const QString& owner, const QString& path) {
  if (owner.isEmpty()) return false;
  const std::lock_guard guard(runMadeLock());
  const QHash<QString, QString>& made = runMadeList(owner, "made");
  const auto found = made.constFind(path);
  // Still the very file the runs left: the user's own replacement or edit is the user's.
  return found != made.cend() && *found == runStamp(path);
}
