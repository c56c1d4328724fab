#include "platform/FolderEvents.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <QDateTime>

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

std::atomic<quint64>& eventCounter() {
  static std::atomic<quint64> counter{quint64(QDateTime::currentMSecsSinceEpoch()) * 1000};
  return counter;
}

}  // namespace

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
  folders_.insert(wd, root);
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FolderEvents::readEvents);
  // The subfolders that exist now; later ones are added as their creation is seen.
  const QString top = root;
  DIR* dir = ::opendir(encoded.constData());
  if (dir) {
    while (const dirent* entry = ::readdir(dir)) {
      if (isHidden(entry->d_name)) continue;
      const QString child = top + QLatin1Char('/') + QFile::decodeName(entry->d_name);
      struct stat info {};
      if (::lstat(QFile::encodeName(child).constData(), &info) == 0 && S_ISDIR(info.st_mode))
        addTree(child);
    }
    ::closedir(dir);
  }
  return {};
}

void FolderEvents::addTree(const QString& folder) {
  const QByteArray encoded = QFile::encodeName(folder);
  // A folder over the watch limit stays unwatched; the rest of the tree still is, and the
  // batch says that this folder must be scanned instead.
  const int wd = ::inotify_add_watch(fd_, encoded.constData(), kMask);
  if (wd < 0) {
    note(folder, mustScanSubdirs);
    return;
  }
  if (folders_.value(wd) == folder) return;
  folders_.insert(wd, folder);
  DIR* dir = ::opendir(encoded.constData());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (isHidden(entry->d_name)) continue;
    const QString child = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
    struct stat info {};
    if (::lstat(QFile::encodeName(child).constData(), &info) == 0 && S_ISDIR(info.st_mode))
      addTree(child);
  }
  ::closedir(dir);
}

void FolderEvents::stop() {
  latency_->stop();
  pending_.clear();
  pendingFlags_.clear();
  pendingIndex_.clear();
  rootWatch_ = -1;
  delete notifier_;
  notifier_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folders_.clear();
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
      if (event->mask & IN_IGNORED) {
        folders_.remove(event->wd);
        if (atRoot) rootWatch_ = -1;
        continue;
      }
      const auto folder = folders_.constFind(event->wd);
      if (folder == folders_.constEnd()) continue;
      const QString path =
          event->len > 0 ? *folder + QLatin1Char('/') + QFile::decodeName(event->name) : *folder;
      note(path, 0);
      const bool folderArrived = (event->mask & IN_ISDIR) &&
                                 (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 &&
                                 !isHidden(event->name);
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
