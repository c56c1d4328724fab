#include "app/LeftoverTemporaries.h"

#include "agent/server/StaleTemporaries.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// The app's own folders also hold the settings store's temporaries of earlier builds.
bool isOwnLeftover(const QByteArray& entry) {
  return TemporaryName::matches(entry) || TemporaryName::matchesEarlierForm(entry);
}

}  // namespace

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
    removed += StaleTemporaries::sweep(canonical, StaleTemporaries::minAge, now, &isOwnLeftover);
  }
  return removed;
}

}  // namespace LeftoverTemporaries
