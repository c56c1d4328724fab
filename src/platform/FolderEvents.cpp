#include "platform/FolderEvents.h"

#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <QDateTime>

#include <mutex>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                           IN_DONT_FOLLOW | IN_ONLYDIR;

using IgnoreLevels = QList<GitIgnoreRules::Level>;

const QString kIgnoreFile = QStringLiteral(".gitignore");

bool isHidden(const char* name) {
  return name[0] == '.';
}

// Whether a directory entry is a folder (a link to one is not); most file systems say the type
// in the entry, the others need a look.
bool isFolderEntry(const dirent* entry, const QString& path) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a walk takes from one folder's listing: the subfolders that are not hidden or dependency
// folders, as full paths (links are not followed), and whether a .gitignore is there, so that
// the many folders without one cost no attempt to open it.
struct Listing {
  QStringList folders;
  bool hasIgnoreFile = false;
};

Listing listFolder(const QString& folder) {
  Listing listing;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return listing;
  while (const dirent* entry = ::readdir(dir)) {
    if (isHidden(entry->d_name)) {
      if (std::strcmp(entry->d_name, ".gitignore") == 0) listing.hasIgnoreFile = true;
      continue;
    }
    const QString name = QFile::decodeName(entry->d_name);
    if (FolderEvents::skipsFolder(name)) continue;
    const QString child = folder + QLatin1Char('/') + name;
    if (isFolderEntry(entry, child)) listing.folders.append(child);
  }
  ::closedir(dir);
  return listing;
}

// The .gitignore of `folder`, read only where its listing has one.
GitIgnoreRules::Level ownLevel(const QString& folder, const Listing& listing) {
  return listing.hasIgnoreFile ? GitIgnoreRules::read(folder) : GitIgnoreRules::Level{folder, {}};
}

// `levels` and the .gitignore of `folder`, when it has patterns.
IgnoreLevels withLevel(IgnoreLevels levels, GitIgnoreRules::Level own) {
  if (!own.patterns.isEmpty()) levels.append(std::move(own));
  return levels;
}

QString parentOf(const QString& path) {
  return path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
}

std::atomic<quint64>& eventCounter() {
  static std::atomic<quint64> counter{quint64(QDateTime::currentMSecsSinceEpoch()) * 1000};
  return counter;
}

}  // namespace

struct FolderEvents::Watches {
  std::mutex lock;
  int fd = -1;                    // -1 once stopped: a walk still under way adds nothing
  FolderEvents* owner = nullptr;  // where the walk's end is reported; none once stopped
  QHash<int, QString> folders;
  QString root;
  // The .gitignore files with patterns read so far, by the watched folder that holds them.
  QHash<QString, GitIgnoreRules::Level> ignoreFiles;

  // Keeps (or forgets) a watched folder's .gitignore. Under the lock.
  void keepIgnoreFile(const QString& folder, GitIgnoreRules::Level level) {
    if (level.patterns.isEmpty())
      ignoreFiles.remove(folder);
    else
      ignoreFiles.insert(folder, std::move(level));
  }
  // The .gitignore files from the root down to `folder`'s own, outermost first. Under the lock.
  IgnoreLevels levelsDownTo(const QString& folder) const {
    IgnoreLevels levels;
    for (QString at = folder;; at = parentOf(at)) {
      if (const auto found = ignoreFiles.constFind(at); found != ignoreFiles.cend())
        levels.prepend(*found);
      if (at.size() <= root.size() || !at.startsWith(root)) break;
    }
    return levels;
  }
  // Whether what the `path` names (below a watched folder) is left out. Under the lock.
  bool leavesOut(const QString& path, bool isDirectory) const {
    return GitIgnoreRules::ignores(levelsDownTo(parentOf(path)), path, isDirectory);
  }
};

const QStringList& FolderEvents::dependencyFolderNames() {
  static const QStringList names{QStringLiteral("node_modules"), QStringLiteral("__pycache__"),
                                 QStringLiteral("venv"), QStringLiteral("site-packages"),
                                 QStringLiteral("bower_components")};
  return names;
}

bool FolderEvents::skipsFolder(const QString& name) {
  return name.startsWith(QLatin1Char('.')) || dependencyFolderNames().contains(name.toLower());
}

int FolderEvents::watchCount() const {
  if (!watches_) return 0;
  const std::lock_guard guard(watches_->lock);
  return int(watches_->folders.size());
}

FolderEvents::FolderEvents(int latencyMSecs, QObject* parent)
    : QObject(parent), latencyMSecs_(latencyMSecs), latency_(new QTimer(this)) {
  latency_->setSingleShot(true);
  connect(latency_, &QTimer::timeout, this, &FolderEvents::deliver);
}

FolderEvents::~FolderEvents() {
  stop();
}

quint64 FolderEvents::currentEventId() {
  return eventCounter().load();
}

FolderEvents::Started FolderEvents::start(const QString& root) {
  stop();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return {Failure::creating, QString::fromLocal8Bit(std::strerror(errno))};
  const QByteArray encoded = QFile::encodeName(root);
  const int wd = ::inotify_add_watch(fd_, encoded.constData(), kMask);
  if (wd < 0) {
    Started failed{Failure::watching, QString::fromLocal8Bit(std::strerror(errno))};
    ::close(fd_);
    fd_ = -1;
    return failed;
  }
  root_ = root;
  rootWatch_ = wd;
  watches_ = std::make_shared<Watches>();
  watches_->fd = fd_;
  watches_->owner = this;
  watches_->folders.insert(wd, root);
  watches_->root = root;
  // The root's own patterns hold from its first event on.
  const IgnoreLevels levels = withLevel({}, GitIgnoreRules::read(root));
  watches_->keepIgnoreFile(root, levels.value(0));
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FolderEvents::readEvents);
  // The subfolders that exist now, walked off this thread; later ones are added as their
  // creation is seen. A folder made below one not yet watched is found by the walk itself.
  QThreadPool::globalInstance()->start([watches = watches_, root, levels] {
    auto unwatched = std::make_shared<QStringList>();
    watchBelow(*watches, listFolder(root).folders, levels, unwatched.get());
    const std::lock_guard guard(watches->lock);
    if (!watches->owner) return;
    QMetaObject::invokeMethod(
        watches->owner,
        [owner = watches->owner, watches, unwatched] {
          if (owner->watches_ != watches) return;
          for (const QString& folder : *unwatched) owner->note(folder, mustScanSubdirs);
          emit owner->treeWatched();
        },
        Qt::QueuedConnection);
  });
  return {};
}

std::optional<FolderEvents::Watched> FolderEvents::listWatched(
    Watches& watches, const QString& folder, const QList<GitIgnoreRules::Level>& levels) {
  const Listing listing = listFolder(folder);
  GitIgnoreRules::Level own = ownLevel(folder, listing);
  Watched watched{listing.folders, withLevel(levels, own)};
  const std::lock_guard guard(watches.lock);
  if (watches.fd < 0) return std::nullopt;
  watches.keepIgnoreFile(folder, std::move(own));
  return watched;
}

void FolderEvents::watchBelow(Watches& watches, const QStringList& folders,
                              const IgnoreLevels& levels, QStringList* unwatched) {
  for (const QString& child : folders) {
    if (GitIgnoreRules::ignores(levels, child, true)) continue;
    {
      const std::lock_guard guard(watches.lock);
      if (watches.fd < 0) return;
      // A folder over the watch limit stays unwatched; the rest of the tree still is, and the
      // batch says that this folder must be scanned instead.
      const int wd = ::inotify_add_watch(watches.fd, QFile::encodeName(child).constData(), kMask);
      if (wd < 0) {
        unwatched->append(child);
        continue;
      }
      if (watches.folders.value(wd) == child) continue;
      watches.folders.insert(wd, child);
    }
    const std::optional<Watched> inner = listWatched(watches, child, levels);
    if (!inner) return;
    watchBelow(watches, inner->folders, inner->levels, unwatched);
  }
}

void FolderEvents::rewatchBelow(Watches& watches, const QStringList& folders,
                                const IgnoreLevels& levels, QStringList* arrived,
                                QStringList* unwatched) {
  for (const QString& child : folders) {
    if (GitIgnoreRules::ignores(levels, child, true)) {
      // Left out now: its watch and those below it go.
      const std::lock_guard guard(watches.lock);
      if (watches.fd < 0) return;
      const QString below = child + QLatin1Char('/');
      for (auto it = watches.folders.begin(); it != watches.folders.end();) {
        if (*it == child || it->startsWith(below)) {
          ::inotify_rm_watch(watches.fd, it.key());
          watches.ignoreFiles.remove(*it);
          it = watches.folders.erase(it);
        } else {
          ++it;
        }
      }
      continue;
    }
    bool known = false;
    {
      const std::lock_guard guard(watches.lock);
      if (watches.fd < 0) return;
      const int wd = ::inotify_add_watch(watches.fd, QFile::encodeName(child).constData(), kMask);
      if (wd < 0) {
        unwatched->append(child);
        continue;
      }
      known = watches.folders.value(wd) == child;
      if (!known) watches.folders.insert(wd, child);
    }
    const std::optional<Watched> inner = listWatched(watches, child, levels);
    if (!inner) return;
    if (known) {
      // Watched already; what the changed patterns say of the folders below it may differ.
      rewatchBelow(watches, inner->folders, inner->levels, arrived, unwatched);
    } else {
      arrived->append(child);
      watchBelow(watches, inner->folders, inner->levels, unwatched);
    }
  }
}

void FolderEvents::addTree(const QString& folder) {
  if (!watches_) return;
  bool watched = false;
  {
    const std::lock_guard guard(watches_->lock);
    const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kMask);
    if (wd >= 0 && watches_->folders.value(wd) == folder) return;
    if (wd >= 0) {
      watches_->folders.insert(wd, folder);
      watched = true;
    }
  }
  // Listed after its watch, its .gitignore read from the listing, as the walk does.
  const Listing listing = listFolder(folder);
  IgnoreLevels levels;
  {
    GitIgnoreRules::Level own = ownLevel(folder, listing);
    const std::lock_guard guard(watches_->lock);
    watches_->keepIgnoreFile(folder, std::move(own));
    levels = watches_->levelsDownTo(folder);
  }
  QStringList unwatched;
  if (watched)
    watchBelow(*watches_, listing.folders, levels, &unwatched);
  else
    unwatched.append(folder);
  for (const QString& missed : unwatched) note(missed, mustScanSubdirs);
  // What was made in the folder before its watch was in place has no event of its own.
  noteContents(folder);
}

void FolderEvents::noteContents(const QString& folder) {
  if (!watches_) return;
  IgnoreLevels levels;
  {
    const std::lock_guard guard(watches_->lock);
    levels = watches_->levelsDownTo(folder);
  }
  QStringList contents;
  listContents(*watches_, folder, levels, &contents);
  for (const QString& path : contents) note(path, 0);
}

void FolderEvents::listContents(Watches& watches, const QString& folder, const IgnoreLevels& levels,
                                QStringList* into) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return;
  QStringList folders;
  while (const dirent* entry = ::readdir(dir)) {
    if (isHidden(entry->d_name)) continue;
    const QString name = QFile::decodeName(entry->d_name);
    const QString path = folder + QLatin1Char('/') + name;
    const bool isFolder = isFolderEntry(entry, path);
    if (GitIgnoreRules::ignores(levels, path, isFolder)) continue;
    into->append(path);
    if (isFolder && !skipsFolder(name)) folders.append(path);
  }
  ::closedir(dir);
  for (const QString& child : folders) {
    IgnoreLevels below = levels;
    {
      const std::lock_guard guard(watches.lock);
      if (const auto own = watches.ignoreFiles.constFind(child); own != watches.ignoreFiles.cend())
        below.append(*own);
    }
    listContents(watches, child, below, into);
  }
}

void FolderEvents::reloadIgnoreFile(const QString& folder) {
  if (!watches_) return;
  GitIgnoreRules::Level own = GitIgnoreRules::read(folder);
  IgnoreLevels levels;
  {
    const std::lock_guard guard(watches_->lock);
    const auto known = watches_->ignoreFiles.constFind(folder);
    const bool same =
        known == watches_->ignoreFiles.cend() ? own.patterns.isEmpty() : *known == own;
    if (same) return;
    watches_->keepIgnoreFile(folder, std::move(own));
    levels = watches_->levelsDownTo(folder);
  }
  // Patterns may bring folders back (with "!") or leave watched ones out: the tree below is
  // walked again, off this thread, and what comes back is reported as if it had just arrived.
  QThreadPool::globalInstance()->start([watches = watches_, folder, levels] {
    auto arrived = std::make_shared<QStringList>();
    auto unwatched = std::make_shared<QStringList>();
    rewatchBelow(*watches, listFolder(folder).folders, levels, arrived.get(), unwatched.get());
    auto contents = std::make_shared<QStringList>();
    for (const QString& back : *arrived) {
      contents->append(back);
      IgnoreLevels below;
      {
        const std::lock_guard guard(watches->lock);
        below = watches->levelsDownTo(back);
      }
      listContents(*watches, back, below, contents.get());
    }
    const std::lock_guard guard(watches->lock);
    if (!watches->owner) return;
    QMetaObject::invokeMethod(
        watches->owner,
        [owner = watches->owner, watches, unwatched, contents] {
          if (owner->watches_ != watches) return;
          for (const QString& missed : *unwatched) owner->note(missed, mustScanSubdirs);
          for (const QString& path : *contents) owner->note(path, 0);
        },
        Qt::QueuedConnection);
  });
}

void FolderEvents::stop() {
  latency_->stop();
  pending_.clear();
  pendingFlags_.clear();
  pendingIndex_.clear();
  rootWatch_ = -1;
  delete notifier_;
  notifier_ = nullptr;
  if (watches_) {
    const std::lock_guard guard(watches_->lock);
    watches_->fd = -1;
    watches_->owner = nullptr;
    watches_->folders.clear();
  }
  watches_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  root_.clear();
}

void FolderEvents::readEvents() {
  alignas(inotify_event) std::array<char, 16384> buffer{};
  QStringList changedIgnoreFiles;
  for (;;) {
    const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      offset += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        note(root_, eventsDropped);
        continue;
      }
      const bool atRoot = event->wd == rootWatch_ && rootWatch_ >= 0;
      if (atRoot && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)))
        note(root_, rootChanged);
      QString folder;
      {
        const std::lock_guard guard(watches_->lock);
        if (event->mask & IN_IGNORED) {
          watches_->folders.remove(event->wd);
          if (atRoot) rootWatch_ = -1;
          continue;
        }
        folder = watches_->folders.value(event->wd);
      }
      if (folder.isEmpty()) continue;
      const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
      const QString path = name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
      // A .gitignore that changes is read again, whether or not its own patterns name it.
      if (name == kIgnoreFile && !changedIgnoreFiles.contains(folder))
        changedIgnoreFiles.append(folder);
      const bool isFolder = event->mask & IN_ISDIR;
      if (!name.isEmpty()) {
        const std::lock_guard guard(watches_->lock);
        if (watches_->leavesOut(path, isFolder)) continue;
      }
      note(path, 0);
      const bool folderArrived = isFolder && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                                 !name.isEmpty() && !skipsFolder(name);
      if (folderArrived) addTree(path);
    }
  }
  for (const QString& folder : changedIgnoreFiles) reloadIgnoreFile(folder);
}

void FolderEvents::note(const QString& path, quint32 flags) {
  pendingLastId_ = ++eventCounter();
  const auto known = pendingIndex_.constFind(path);
  if (known != pendingIndex_.cend()) {
    pendingFlags_[*known] |= flags;
  } else {
    pendingIndex_.insert(path, pending_.size());
    pending_.append(path);
    pendingFlags_.append(flags);
  }
  if (!latency_->isActive()) latency_->start(latencyMSecs_);
}

void FolderEvents::deliver() {
  if (pending_.isEmpty()) return;
  pendingIndex_.clear();
  Batch delivered{std::exchange(pending_, {}), std::exchange(pendingFlags_, {}), pendingLastId_};
  emit batch(delivered.paths);
  emit events(delivered);
}
