#include "app/LeftoverTemporaries.h"

#include "agent/computer-use/ComputerUseLock.h"
#include "agent/server/StaleTemporaries.h"
#include "bridge/BrowserBridgeService.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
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
  QStringList folders{Paths::configDirectory(), Paths::appSupportDirectory(),
                      Paths::cacheDirectory(), Paths::logDirectory()};
  // The settings file lies in the desktop's configuration folder, the skills folder and the
  // computer-use lock in `~/.velto`, none of them in a folder above.
  folders.append(QFileInfo(SettingsStore::appFilePath()).absolutePath());
  folders.append(QFileInfo(ComputerUseLock::defaultPath()).absolutePath());
  folders.append(Paths::privateTempLocation());
  folders.append(BrowserBridgeService::manifestDirectoriesUnder(Paths::home()));
  return folders;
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
