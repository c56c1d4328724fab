#include "app/LeftoverTemporaries.h"

#include "agent/computer-use/ComputerUseLock.h"
#include "agent/server/StaleTemporaries.h"
#include "bridge/BrowserBridgeService.h"
#include "diagnostics/SupportBundle.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/TemporaryName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The app's own folders also hold the settings store's temporaries of earlier builds.
bool isOwnLeftover(const QByteArray& entry) {
  return TemporaryName::matches(entry) || TemporaryName::matchesEarlierForm(entry);
}

// What writers leave at the top of the private temporary folder by names of their own, removed
// when their run ends well: a diagnostic upload's staged bundle (DiagnosticUpload) and an
// asset's preview copy, a folder of its one file (AssetPreview).
const QRegularExpression& stagedUpload() {
  static const QRegularExpression name(QStringLiteral(
      "^velto-diag-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.zip$"));
  return name;
}
const QRegularExpression& previewCopy() {
  static const QRegularExpression name(QStringLiteral(
      "^velto-preview-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
  return name;
}

bool isStale(const QFileInfo& entry, double nowSecs) {
  return nowSecs - double(entry.lastModified().toMSecsSinceEpoch()) / 1000.0 >=
         double(StaleTemporaries::minAge.count());
}

// A preview folder goes whole only while it holds stale regular files alone: a link or a
// folder inside it is nothing the preview made.
bool removePreviewCopy(const QString& folder, double nowSecs) {
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries)
    if (entry.isSymLink() || !entry.isFile() || !isStale(entry, nowSecs)) return false;
  for (const QFileInfo& entry : entries)
    if (!QFile::remove(entry.filePath())) return false;
  return QDir().rmdir(folder);
}

int sweepPrivateTemporaries(const QString& folder, double nowSecs) {
  int removed = 0;
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // A link is never followed nor taken for what it names.
    if (entry.isSymLink() || !isStale(entry, nowSecs)) continue;
    if (entry.isFile() && stagedUpload().match(entry.fileName()).hasMatch())
      removed += QFile::remove(entry.filePath()) ? 1 : 0;
    else if (entry.isDir() && previewCopy().match(entry.fileName()).hasMatch())
      removed += removePreviewCopy(entry.filePath(), nowSecs) ? 1 : 0;
  }
  return removed;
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
  const QString privateTemporaries = QFileInfo(Paths::privateTempLocation()).canonicalFilePath();
  if (!privateTemporaries.isEmpty() && folders.contains(Paths::privateTempLocation()))
    removed += sweepPrivateTemporaries(privateTemporaries, now);
  return removed;
}

int sweepBundleExports(const QString& folder) {
  const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  int removed = 0;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries)
    if (!entry.isSymLink() && isStale(entry, now) &&
        SupportBundle::isExportTemporary(QFile::encodeName(entry.fileName())))
      removed += QFile::remove(entry.filePath()) ? 1 : 0;
  return removed;
}

}  // namespace LeftoverTemporaries
