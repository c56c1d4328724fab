#include "chat/small/TenantSessionIndex.h"

#include "core/ConfigManager.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

const QString kIndexName = QStringLiteral("index.json");

}  // namespace

TenantSessionFolder::TenantSessionFolder(ConfigManager& config, const QString& baseDir,
                                         SetAside setAside)
    : config_(config), baseDir_(baseDir), setAside_(setAside) {
  QDir().mkpath(baseDir_);
  moveToCurrentTenant();
}

TenantSessionFolder::Paths TenantSessionFolder::paths() const {
  const QMutexLocker lock(&pathsLock_);
  return paths_;
}

QString TenantSessionFolder::sessionFile(const QString& idText, const QString& suffix) const {
  return paths().dir + u'/' + idText + suffix;
}

void TenantSessionFolder::moveToCurrentTenant() {
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  const QMutexLocker lock(&pathsLock_);
  paths_ = Paths{dir, dir + u'/' + kIndexName};
}

void TenantSessionFolder::queueIndexWrite(const QByteArray& bytes, bool setAside) {
  const QString path = paths().indexPath;
  const SetAside how = setAside_;
  queue_.run([bytes, path, setAside, how] {
    if (setAside && QFile::exists(path)) {
      if (how == SetAside::bad) {
        QFile::remove(path + QStringLiteral(".bad"));
        QFile::rename(path, path + QStringLiteral(".bad"));
      } else {
        QFile::copy(path, path + QStringLiteral(".unreadable-") +
                              QString::number(QDateTime::currentMSecsSinceEpoch()));
      }
    }
    writeFileAtomically(path, bytes);
  });
}
