#include "agent/actions/FileSnapshots.h"

#include "agent/server/BeneathFile.h"
#include "agent/server/NativeActionLimits.h"
#include "core/AppLogger.h"
#include "core/LoggedText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <fcntl.h>

#include <algorithm>

namespace {

QString snapshotFailed(const QString& path, int error) {
  const QString description = BeneathFile::describe(error);
  AppLogger::shared().log(QStringLiteral("NativeAPI"), QStringLiteral("file_write 快照失败 ") +
                                                           LoggedText::path(path) +
                                                           QStringLiteral(": ") + description);
  return QStringLiteral("快照失败：") + description;
}

// Creates the copy under a name no other copy has: two overwrites in one millisecond get the
// second a numbered name that still sorts after the first.
BeneathFile::Handle snapshotCreateCopy(const QString& home, const QString& keyFolder,
                                       const QString& stamp, const QString& fileName,
                                       QString* copyPath) {
  for (int attempt = 0;; ++attempt) {
    const QString name =
        attempt == 0
            ? stamp + QLatin1Char('-') + fileName
            : stamp + QStringLiteral(".%1-").arg(attempt, 3, 10, QLatin1Char('0')) + fileName;
    *copyPath = keyFolder + QLatin1Char('/') + name;
    BeneathFile::Handle copy =
        BeneathFile::open(home, *copyPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (copy.isOpen() || copy.error() != EEXIST || attempt >= 999) return copy;
  }
}

void snapshotPrune(const QString& home, const QString& keyFolder) {
  QList<BeneathFile::Entry> entries;
  if (BeneathFile::list(home, keyFolder, &entries) != 0) return;
  QStringList copies;
  for (const BeneathFile::Entry& entry : entries) {
    if (entry.name != FileSnapshots::originFileName()) copies.append(entry.name);
  }
  std::sort(copies.begin(), copies.end());
  for (qsizetype i = 0; i + NativeActionLimits::snapshotCopiesKept < copies.size(); ++i)
    QFile::remove(keyFolder + QLatin1Char('/') + copies.at(i));
}

}  // namespace

QString FileSnapshots::storeFolder(const QString& home) {
  return home + QStringLiteral("/.velto/file_snapshots");
}

QString FileSnapshots::originFileName() {
  return QStringLiteral("_origin.txt");
}

FileSnapshots::Outcome FileSnapshots::take(const QString& root, const QString& path,
                                           const QString& home) {
  Outcome outcome;
  const std::optional<struct stat> info = BeneathFile::status(root, path);
  outcome.previousSize = info ? info->st_size : 0;
  if (outcome.previousSize > NativeActionLimits::snapshotMaxBytes) {
    outcome.note = QStringLiteral("原文件超过 50MB，未生成快照");
    return outcome;
  }
  // The whole digest names the key folder, so two source files never share one.
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
  const QString keyFolder = storeFolder(home) + QLatin1Char('/') + key;
  if (const int error = BeneathFile::makeFolders(home, keyFolder)) {
    outcome.note = snapshotFailed(path, error);
    return outcome;
  }
  const QString origin = keyFolder + QLatin1Char('/') + originFileName();
  if (!BeneathFile::status(home, origin)) BeneathFile::writeAtomically(home, origin, path.toUtf8());

  const BeneathFile::Contents contents = BeneathFile::read(root, path, std::nullopt);
  int error = contents.attributesError != 0 ? contents.attributesError : contents.readError;
  QString copyPath;
  if (error == 0) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const BeneathFile::Handle copy =
        snapshotCreateCopy(home, keyFolder, stamp, fileName, &copyPath);
    error = copy.isOpen() ? BeneathFile::writeAll(copy.fd(), contents.bytes) : copy.error();
    if (error != 0 && copy.isOpen()) QFile::remove(copyPath);
  }
  if (error != 0) {
    outcome.note = snapshotFailed(path, error);
    return outcome;
  }
  snapshotPrune(home, keyFolder);
  outcome.backup = copyPath;
  return outcome;
}
