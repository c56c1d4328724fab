#include "agent/server/StaleTemporaries.h"

#include "agent/server/BeneathFile.h"
#include "core/AppLogger.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

bool sweepSkipped(const char* name) {
  return std::strcmp(name, ".git") == 0 || std::strcmp(name, ".svn") == 0 ||
         std::strcmp(name, "node_modules") == 0;
}

struct SweepWalk {
  double cutoffSecs = 0;  // files modified before this are leftovers
  StaleTemporaries::NameTest isLeftover = nullptr;
  int entries = 0;
  int removed = 0;
};

// Walks the folder open at `folderFd` (taken over and closed here).
void sweepFolder(int folderFd, int depth, SweepWalk& walk) {
  DIR* stream = ::fdopendir(folderFd);
  if (stream == nullptr) {
    ::close(folderFd);
    return;
  }
  while (const dirent* item = ::readdir(stream)) {
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (++walk.entries > StaleTemporaries::maxEntries) break;
    struct stat info {};
    if (::fstatat(::dirfd(stream), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth >= StaleTemporaries::maxDepth || sweepSkipped(name)) continue;
      const int child =
          ::openat(::dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) sweepFolder(child, depth + 1, walk);
      continue;
    }
    if (!S_ISREG(info.st_mode) || !walk.isLeftover(QByteArray(name))) continue;
    const double modifiedSecs = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    if (modifiedSecs >= walk.cutoffSecs) continue;
    // unlinkat never follows a link: an entry swapped for one since the check goes, not its
    // target.
    if (::unlinkat(::dirfd(stream), name, 0) == 0) ++walk.removed;
  }
  ::closedir(stream);
}

struct SweepTimes {
  std::mutex lock;
  QHash<QString, std::chrono::steady_clock::time_point> lastSweep;
};

SweepTimes& sweepTimes() {
  static SweepTimes times;
  return times;
}

}  // namespace

int StaleTemporaries::sweep(const QString& root, std::chrono::seconds age, double nowSecs,
                            NameTest isLeftover) {
  const int folder =
      ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return 0;
  SweepWalk walk;
  walk.cutoffSecs = nowSecs - double(age.count());
  walk.isLeftover = isLeftover != nullptr ? isLeftover : &BeneathFile::isTemporaryName;
  sweepFolder(folder, 0, walk);
  return walk.removed;
}

int StaleTemporaries::sweepIfDue(const QString& root, std::chrono::steady_clock::time_point now) {
  {
    SweepTimes& times = sweepTimes();
    const std::lock_guard guard(times.lock);
    const auto last = times.lastSweep.constFind(root);
    if (last != times.lastSweep.cend() && now - *last < sweepInterval) return 0;
    times.lastSweep.insert(root, now);
  }
  const int removed = sweep(root, minAge, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
  if (removed > 0) {
    AppLogger::shared().log(QStringLiteral("NativeAPI"),
                            QStringLiteral("🧹 清理残留临时文件 ") +
                                QString::number(removed) + QStringLiteral(" 个 ") + root.right(50));
  }
  return removed;
}
