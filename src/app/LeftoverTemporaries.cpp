#include "app/LeftoverTemporaries.h"

#include "agent/server/StaleTemporaries.h"
#include "core/AppLogger.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFileInfo>

namespace LeftoverTemporaries {

QStringList ownFolders() {
  return {Paths::configDirectory(), Paths::appSupportDirectory(), Paths::cacheDirectory()};
}

int sweep(const QStringList& folders) {
  const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  int removed = 0;
  for (const QString& folder : folders) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) continue;
    removed += StaleTemporaries::sweep(canonical, StaleTemporaries::minAge, now);
  }
  if (removed > 0) {
    AppLogger::shared().log(QStringLiteral("Launch"),
                            QStringLiteral("清理中断写入留下的临时文件 %1 个").arg(removed));
  }
  return removed;
}

}  // namespace LeftoverTemporaries
