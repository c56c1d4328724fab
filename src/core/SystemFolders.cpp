#include "core/SystemFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace SystemFolders {

namespace {

// Refused as they are and with all beneath them.
const QStringList& systemTrees() {
  static const QStringList trees{
      QStringLiteral("/etc"), QStringLiteral("/usr"),  QStringLiteral("/boot"),
      QStringLiteral("/opt"), QStringLiteral("/srv"),  QStringLiteral("/root"),
      QStringLiteral("/var"), QStringLiteral("/tmp"),  QStringLiteral("/dev"),
      QStringLiteral("/run"), QStringLiteral("/proc"), QStringLiteral("/sys"),
      QStringLiteral("/bin"), QStringLiteral("/sbin"), QStringLiteral("/home"),
  };
  return trees;
}

bool within(const QString& path, const QString& root) {
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The top folder of `path`: "/lib", "/lib64", "/libx32" and the like count as one tree.
bool inLibraryTree(const QString& path) {
  const QString top = path.section(QLatin1Char('/'), 1, 1);
  return top.startsWith(QLatin1String("lib"));
}

bool inSystemTree(const QString& path) {
  if (path == QLatin1String("/")) return true;
  if (inLibraryTree(path)) return true;
  for (const QString& tree : systemTrees())
    if (within(path, tree)) return true;
  return false;
}

// The user's own home is theirs wherever it lies, unless it is the root or a tree's own top
// other than root's /root (a HOME of /tmp would otherwise free all of /tmp).
bool inOwnHome(const QString& path, const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/")) return false;
  if (home != QLatin1String("/root") && systemTrees().contains(home)) return false;
  return within(path, home);
}

bool refused(const QString& path, const QStringList& homes) {
  if (!path.startsWith(QLatin1Char('/'))) return false;
  for (const QString& home : homes)
    if (inOwnHome(path, home)) return false;
  return inSystemTree(path);
}

// Where `path` really lies: its longest existing head with its links resolved, the rest as
// written, so a link to a system folder counts also for a folder below it still to be made.
QString realPlace(const QString& path) {
  QString head = path;
  QString tail;
  while (head.size() > 1) {
    const QString real = QFileInfo(head).canonicalFilePath();
    if (!real.isEmpty()) return tail.isEmpty() ? real : QDir::cleanPath(real + u'/' + tail);
    const qsizetype slash = head.lastIndexOf(u'/');
    if (slash < 0) break;
    tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + u'/' + tail;
    head.truncate(std::max<qsizetype>(slash, 1));
  }
  return path;
}

QStringList homesOf(const QString& home) {
  QStringList homes;
  for (const QString& each : {QDir::homePath(), home}) {
    if (each.isEmpty()) continue;
    const QString given = QDir::cleanPath(each);
    homes << given << QFileInfo(given).canonicalFilePath();
  }
  return homes;
}

bool inHiddenEntryOf(const QString& path, const QStringList& homes) {
  for (const QString& home : homes) {
    if (home.isEmpty() || home == QLatin1String("/")) continue;
    if (path.size() > home.size() + 1 && path.startsWith(home + u'/') &&
        path.at(home.size() + 1) == u'.')
      return true;
  }
  return false;
}

}  // namespace

bool isHiddenHomeEntry(const QString& path, const QString& home) {
  if (path.isEmpty()) return false;
  const QStringList homes = homesOf(home);
  const QString cleaned = QDir::cleanPath(path);
  return inHiddenEntryOf(cleaned, homes) || inHiddenEntryOf(realPlace(cleaned), homes);
}

bool isMediaTop(const QString& path) {
  if (path.isEmpty()) return false;
  const QString cleaned = QDir::cleanPath(path);
  for (const QString& place : {cleaned, realPlace(cleaned)})
    if (place == QLatin1String("/media") || place == QLatin1String("/mnt")) return true;
  return false;
}

bool isSystemFolder(const QString& path, const QString& home) {
  if (path.isEmpty()) return false;
  const QStringList homes = homesOf(home);
  const QString cleaned = QDir::cleanPath(path);
  if (refused(cleaned, homes)) return true;
  return refused(realPlace(cleaned), homes);
}

}  // namespace SystemFolders
