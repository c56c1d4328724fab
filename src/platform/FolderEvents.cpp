#include "platform/FolderEvents.h"

#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <QDateTime>

#include <mutex>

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

bool isHidden(const char* name) {
  return name[0] == '.';
}

// The subfolders of `folder` that are watched, as full paths; links are not followed.
QStringList watchedChildren(const QString& folder) {
  QStringList children;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return children;
  while (const dirent* entry = ::readdir(dir)) {
    if (isHidden(entry->d_name)) continue;
    const QString name = QFile::decodeName(entry->d_name);
    if (FolderEvents::skipsFolder(name)) continue;
    // Most file systems say the type in the entry; the others need a look.
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    const QString child = folder + QLatin1Char('/') + name;
    struct stat info {};
    if (entry->d_type == DT_UNKNOWN &&
        (::lstat(QFile::encodeName(child).constData(), &info) != 0 || !S_ISDIR(info.st_mode)))
      continue;
    children.append(child);
  }
  ::closedir(dir);
  return children;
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
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FolderEvents::readEvents);
  // The subfolders that exist now, walked off this thread; later ones are added as their
  // creation is seen. A folder made below one not yet watched is found by the walk itself.
  QThreadPool::globalInstance()->start([watches = watches_, root] {
    auto unwatched = std::make_shared<QStringList>();
    watchBelow(*watches, root, unwatched.get());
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

void FolderEvents::watchBelow(Watches& watches, const QString& folder, QStringList* unwatched) {
  for (const QString& child : watchedChildren(folder)) {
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
    watchBelow(watches, child, unwatched);
  }
}

void FolderEvents::addTree(const QString& folder) {
  if (!watches_) return;
  QStringList unwatched;
  {
    const std::lock_guard guard(watches_->lock);
    const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kMask);
    if (wd < 0) {
      unwatched.append(folder);
    } else if (watches_->folders.value(wd) == folder) {
      return;
    } else {
      watches_->folders.insert(wd, folder);
    }
  }
  if (unwatched.isEmpty()) watchBelow(*watches_, folder, &unwatched);
  for (const QString& missed : unwatched) note(missed, mustScanSubdirs);
  // What was made in the folder before its watch was in place has no event of its own.
  noteContents(folder);
}

void FolderEvents::noteContents(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return;
  QStringList folders;
  while (const dirent* entry = ::readdir(dir)) {
    if (isHidden(entry->d_name)) continue;
    const QString name = QFile::decodeName(entry->d_name);
    note(folder + QLatin1Char('/') + name, 0);
    if (entry->d_type == DT_DIR && !skipsFolder(name))
      folders.append(folder + QLatin1Char('/') + name);
  }
  ::closedir(dir);
  for (const QString& child : folders) noteContents(child);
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
      const QString path =
          event->len > 0 ? folder + QLatin1Char('/') + QFile::decodeName(event->name) : folder;
      note(path, 0);
      const bool folderArrived = (event->mask & IN_ISDIR) &&
                                 (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 &&
                                 !skipsFolder(QFile::decodeName(event->name));
      if (folderArrived) addTree(path);
    }
  }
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
