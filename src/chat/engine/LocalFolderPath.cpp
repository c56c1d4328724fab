#include "chat/engine/LocalFolderPath.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString LocalFolderPath::expandTilde(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.sliced(1);
  return path;
}

std::optional<QString> LocalFolderPath::percentDecodedFolder(const QString& path) {
  const QString expanded = expandTilde(path);
  if (!expanded.contains(QLatin1Char('%'))) return std::nullopt;
  const QString decoded = QUrl::fromPercentEncoding(expanded.toUtf8());
  if (decoded == expanded || QFileInfo::exists(expanded)) return std::nullopt;
  if (!QFileInfo(decoded).isDir()) return std::nullopt;
  return decoded;
}
