#include "app/LeftoverTemporaries.h"

#include "agent/server/StaleTemporaries.h"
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
  return removed;
}

}  // namespace LeftoverTemporaries
