#include "core/PathContainment.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace PathContainment {

namespace {

// The real place of a standardised path: its longest existing head resolved through its links,
// the rest appended as written.
QString canonical(const QString& path) {
  QString head = path;
  QString tail;
  while (!head.isEmpty()) {
    const QString real = QFileInfo(head).canonicalFilePath();
    if (!real.isEmpty()) return tail.isEmpty() ? real : QDir::cleanPath(real + u'/' + tail);
    const qsizetype slash = head.lastIndexOf(u'/');
    if (slash <= 0) break;
    tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + u'/' + tail;
    head.truncate(slash);
  }
  return path;
}

}  // namespace

QString expandTilde(const QString& path) {
  if (path == QLatin1String("~")) return Paths::home();
  if (path.startsWith(QLatin1String("~/"))) return Paths::home() + path.mid(1);
  return path;
}

QString standardized(const QString& path) {
  return QDir::cleanPath(expandTilde(path));
}

bool isInside(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  QString base = canonical(standardized(folder));
  if (!base.endsWith(u'/')) base += u'/';
  return canonical(standardized(path)).startsWith(base);
}

}  // namespace PathContainment
