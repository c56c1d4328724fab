#include "core/SystemFolders.h"

#include <QDir>
#include <QFileInfo>

namespace SystemFolders {

bool isSystemTopFolder(const QString& path) {
  static const QStringList kTopFolders{
      QStringLiteral("/"),    QStringLiteral("/tmp"), QStringLiteral("/run"),
      QStringLiteral("/var"), QStringLiteral("/dev"), QStringLiteral("/proc"),
      QStringLiteral("/sys"),
  };
  if (path.isEmpty()) return false;
  const QString cleaned = QDir::cleanPath(path);
  if (kTopFolders.contains(cleaned)) return true;
  const QString canonical = QFileInfo(cleaned).canonicalFilePath();
  return !canonical.isEmpty() && kTopFolders.contains(canonical);
}

}  // namespace SystemFolders
