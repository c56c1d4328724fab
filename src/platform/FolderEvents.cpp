#include "platform/FolderEvents.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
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

}  // namespace

FolderEvents::FolderEvents(int latencyMSecs, QObject* parent)
    : QObject(parent), latencyMSecs_(latencyMSecs), latency_(new QTimer(this)) {
  latency_->setSingleShot(true);
  connect(latency_, &QTimer::timeout, this, &FolderEvents::deliver);
}

FolderEvents::~FolderEvents() {
  stop();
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
  // A folder over the watch limit stays unwatched; the rest of the tree still is.
  const int wd = ::inotify_add_watch(fd_, encoded.constData(), kMask);
  if (wd < 0) return;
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
  pendingSet_.clear();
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
      if (event->mask & IN_IGNORED) {
        folders_.remove(event->wd);
        continue;
      }
      const auto folder = folders_.constFind(event->wd);
      if (folder == folders_.constEnd()) continue;
      const QString path =
          event->len > 0 ? *folder + QLatin1Char('/') + QFile::decodeName(event->name) : *folder;
      if (!pendingSet_.contains(path)) {
        pendingSet_.insert(path);
        pending_.append(path);
      }
      const bool folderArrived = (event->mask & IN_ISDIR) &&
                                 (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 &&
                                 !isHidden(event->name);
      if (folderArrived) addTree(path);
    }
  }
  if (!pending_.isEmpty() && !latency_->isActive()) latency_->start(latencyMSecs_);
}

void FolderEvents::deliver() {
  if (pending_.isEmpty()) return;
  pendingSet_.clear();
  const QStringList paths = std::exchange(pending_, {});
  emit batch(paths);
}
