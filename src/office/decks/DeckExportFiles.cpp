#include "office/decks/DeckExportFiles.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace DeckExportFiles {

namespace {

bool taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

QString trimSpacesAndTabs(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  auto blank = [&](qsizetype i) { return text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'); };
  while (begin < end && blank(begin)) ++begin;
  while (end > begin && blank(end - 1)) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

QString cleanName(const QString& name) {
  QString kept;
  for (const QChar c : name)
    if (!QStringLiteral("/\\:*?\"<>|").contains(c)) kept.append(c);
  kept = trimSpacesAndTabs(kept);
  return kept.isEmpty() ? QStringLiteral("presentation") : kept;
}

QString freshPath(const QString& folder, const QString& name, const QString& suffix,
                  qint64 secondsSinceEpoch) {
  const QDir dir(folder);
  const QString plain = dir.filePath(name + suffix);
  if (!taken(plain)) return plain;
  const QString stamped = name + QLatin1Char('_') + QString::number(secondsSinceEpoch);
  QString path = dir.filePath(stamped + suffix);
  for (int counter = 2; taken(path); ++counter)
    path = dir.filePath(stamped + QLatin1Char('_') + QString::number(counter) + suffix);
  return path;
}

std::optional<QString> writeNewFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // NewOnly creates exclusively: an existing file or a link at the path makes it fail.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file.errorString();
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString reason = file.errorString();
    file.close();
    file.remove();
    return reason;
  }
  return std::nullopt;
}

std::optional<QString> replaceChosenFile(const QString& path, const QByteArray& bytes) {
  if (QFileInfo(path).isSymLink()) return QStringLiteral("目标是一个链接");
  AtomicWriteOptions options;
  options.newFile = AtomicWriteOptions::NewFile::userDefault;
  return replaceFileAtomically(path, bytes, options);
}

}  // namespace DeckExportFiles
