#include "chat/engine/PendingFolderSnapshots.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

namespace {

// The marked folders as given (cleaned), with how many marks each holds.
struct Registry {
  QMutex mutex;
  QWaitCondition changed;
  QHash<QString, int> folders;
};

Registry& registry() {
  static Registry shared;
  return shared;
}

QString canonicalOrClean(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool overlaps(const QString& a, const QString& b) {
  return a == b || a.startsWith(b + u'/') || b.startsWith(a + u'/');
}

// A path compared in two forms: as given and with its links resolved.
struct Forms {
  QString cleaned;
  QString canonical;

  bool overlap(const QString& folder) const {
    return overlaps(folder, cleaned) || overlaps(folder, canonical);
  }
};

// With `mutex` held: whether a marked folder overlaps `target`. The marks whose resolved form
// is not known yet go to `unresolved` (resolving touches the file system, which the lock must
// not wait for).
bool busyLocked(const Registry& shared, const Forms& target,
                const QHash<QString, QString>& resolved, QStringList* unresolved) {
  for (auto it = shared.folders.cbegin(); it != shared.folders.cend(); ++it) {
    if (target.overlap(it.key())) return true;
    const auto known = resolved.constFind(it.key());
    if (known == resolved.cend()) {
      unresolved->append(it.key());
    } else if (target.overlap(*known)) {
      return true;
    }
  }
  return false;
}

}  // namespace

PendingFolderSnapshots::Mark::Mark(QString folder) : folder_(QDir::cleanPath(folder)) {
  Registry& shared = registry();
  const QMutexLocker locker(&shared.mutex);
  ++shared.folders[folder_];
}

PendingFolderSnapshots::Mark::~Mark() {
  Registry& shared = registry();
  const QMutexLocker locker(&shared.mutex);
  if (--shared.folders[folder_] <= 0) shared.folders.remove(folder_);
  shared.changed.wakeAll();
}

std::shared_ptr<const PendingFolderSnapshots::Mark> PendingFolderSnapshots::mark(
    const QString& folder) {
  return std::make_shared<const Mark>(folder);
}

bool PendingFolderSnapshots::waitFor(const QString& path, std::chrono::milliseconds timeout) {
  const Forms target{QDir::cleanPath(path), canonicalOrClean(path)};
  Registry& shared = registry();
  QHash<QString, QString> resolved;
  const QDeadlineTimer deadline(timeout);
  QMutexLocker locker(&shared.mutex);
  for (;;) {
    QStringList unresolved;
    if (busyLocked(shared, target, resolved, &unresolved)) {
      if (!shared.changed.wait(&shared.mutex, deadline)) return false;
      continue;
    }
    if (unresolved.isEmpty()) return true;
    locker.unlock();
    for (const QString& folder : std::as_const(unresolved))
      resolved.insert(folder, canonicalOrClean(folder));
    locker.relock();
  }
}

bool PendingFolderSnapshots::isPending(const QString& path) {
  return !waitFor(path, std::chrono::milliseconds(0));
}
