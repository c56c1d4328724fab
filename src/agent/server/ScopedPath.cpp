#include "agent/server/ScopedPath.h"

#include "agent/server/NativeActionLimits.h"
#include "chat/engine/ActionScope.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::optional<QString> scopeRealPath(const QString& path) {
  char resolved[PATH_MAX];
  if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr) return std::nullopt;
  return QFile::decodeName(resolved);
}

bool scopeIsSymlink(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString scopeReadLink(const QString& path) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
  if (length <= 0) return {};
  return QFile::decodeName(QByteArray(target, static_cast<int>(length)));
}

// The path without its last component; "/" for a child of the root.
QString scopeParent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {};
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
}

QString scopeJoin(const QString& base, const QString& name) {
  return base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
}

bool scopeWithin(const QString& path, const QString& root) {
  if (root == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString scopeLinkChainText(const QString& path) {
  return QStringLiteral("路径的符号链接层数过多：") + path +
         QStringLiteral("；已拒绝，不会当作授权范围内的路径");
}

// Folders and files, relative to the home folder, that hold credentials, keys, browser
// profiles or the app's own state.
const QStringList& scopeProtectedHomeEntries() {
  static const QStringList entries{
      QStringLiteral(".ssh"),
      QStringLiteral(".gnupg"),
      QStringLiteral(".aws"),
      QStringLiteral(".azure"),
      QStringLiteral(".kube"),
      QStringLiteral(".docker"),
      QStringLiteral(".password-store"),
      QStringLiteral(".pki"),
      QStringLiteral(".netrc"),
      QStringLiteral(".git-credentials"),
      QStringLiteral(".local/share/keyrings"),
      QStringLiteral(".local/share/kwalletd"),
      QStringLiteral(".mozilla"),
      QStringLiteral(".thunderbird"),
      QStringLiteral(".config/google-chrome"),
      QStringLiteral(".config/chromium"),
      QStringLiteral(".config/BraveSoftware"),
      QStringLiteral(".config/microsoft-edge"),
      QStringLiteral(".config/vivaldi"),
      QStringLiteral(".config/opera"),
      QStringLiteral(".config/gh"),
      QStringLiteral(".config/gcloud"),
      QStringLiteral(".velto"),
  };
  return entries;
}

// The home entries above that live in an XDG folder, which the user may have moved elsewhere.
struct ScopeXdgFolder {
  QLatin1String underHome;
  const char* variable;
};
constexpr ScopeXdgFolder kScopeXdgFolders[] = {
    {QLatin1String(".config/"), "XDG_CONFIG_HOME"},
    {QLatin1String(".local/share/"), "XDG_DATA_HOME"},
    {QLatin1String(".cache/"), "XDG_CACHE_HOME"},
};

// Where one home entry lies: below the home folder, and below its XDG folder when that is set
// to another absolute path.
QStringList scopeEntryLocations(const QString& home, const QString& entry) {
  QStringList locations{scopeJoin(home, entry)};
  for (const ScopeXdgFolder& xdg : kScopeXdgFolders) {
    if (!entry.startsWith(xdg.underHome)) continue;
    const QString value = qEnvironmentVariable(xdg.variable);
    if (value.isEmpty() || !QDir::isAbsolutePath(value)) continue;
    const QString moved = scopeJoin(QDir::cleanPath(value), entry.mid(xdg.underHome.size()));
    if (!locations.contains(moved)) locations.append(moved);
  }
  return locations;
}

// gnome-keyring's control folders "keyring-*" in the cache folder (where it keeps them when
// there is no runtime folder).
constexpr QLatin1String kScopeKeyringControlPrefix("keyring-");

QStringList scopeCacheFolders(const QString& home) {
  QStringList folders{scopeJoin(home, QStringLiteral(".cache"))};
  const QString value = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!value.isEmpty() && QDir::isAbsolutePath(value) && !folders.contains(QDir::cleanPath(value)))
    folders.append(QDir::cleanPath(value));
  return folders;
}

bool scopeInKeyringControl(const QString& canonical, const QString& home) {
  for (const QString& cache : scopeCacheFolders(home)) {
    if (!canonical.startsWith(cache + QLatin1Char('/'))) continue;
    if (canonical.mid(cache.size() + 1).startsWith(kScopeKeyringControlPrefix)) return true;
  }
  return false;
}

// The app's own folders, as their owners name them now.
QStringList scopeAppFolders() {
  const QString settingsFile = SettingsStore::appFilePath();
  return {Paths::configDirectory(), Paths::appSupportDirectory(), Paths::logDirectory(),
          settingsFile.left(settingsFile.lastIndexOf(QLatin1Char('/')))};
}

}  // namespace

QString ScopedPath::expandTilde(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

QString ScopedPath::canonicalHome() {
  const QString home = QDir::cleanPath(QDir::homePath());
  return scopeRealPath(home).value_or(home);
}

std::optional<QString> ScopedPath::canonicalPath(const QString& path) {
  const QString cleaned = QDir::cleanPath(expandTilde(path));
  if (!cleaned.startsWith(QLatin1Char('/'))) return cleaned;
  return resolveSymlinkedPath(cleaned, 0);
}

std::optional<QString> ScopedPath::resolveSymlinkedPath(const QString& path, int depth) {
  if (depth > NativeActionLimits::symbolicLinkDepth) return std::nullopt;
  QString base;
  QStringList remaining;
  if (std::optional<QString> whole = scopeRealPath(path)) {
    base = *whole;
  } else {
    QString current = path;
    for (;;) {
      const QString parent = scopeParent(current);
      if (parent.isEmpty() || parent == current) {
        base = current;
        break;
      }
      remaining.prepend(current.mid(current.lastIndexOf(QLatin1Char('/')) + 1));
      if (std::optional<QString> real = scopeRealPath(parent)) {
        base = *real;
        break;
      }
      current = parent;
    }
  }
  for (qsizetype i = 0; i < remaining.size(); ++i) {
    const QString& name = remaining.at(i);
    if (name.isEmpty() || name == QLatin1String(".")) continue;
    if (name == QLatin1String("..")) {
      base = scopeParent(base).isEmpty() ? base : scopeParent(base);
      continue;
    }
    const QString candidate = scopeJoin(base, name);
    if (!scopeIsSymlink(candidate)) {
      base = candidate;
      continue;
    }
    const QString target = scopeReadLink(candidate);
    QString next = target.startsWith(QLatin1Char('/')) ? target : scopeJoin(base, target);
    const QStringList after = remaining.mid(i + 1);
    if (!after.isEmpty()) next += QLatin1Char('/') + after.join(QLatin1Char('/'));
    return resolveSymlinkedPath(next, depth + 1);
  }
  return base;
}

bool ScopedPath::isProtectedLocation(const QString& canonical, const QString& home) {
  for (const QString& entry : scopeProtectedHomeEntries()) {
    for (const QString& location : scopeEntryLocations(home, entry)) {
      if (scopeWithin(canonical, location)) return true;
    }
  }
  if (scopeInKeyringControl(canonical, home)) return true;
  for (const QString& folder : scopeAppFolders()) {
    const QString cleaned = QDir::cleanPath(folder);
    const QString real = scopeRealPath(cleaned).value_or(cleaned);
    if (!real.isEmpty() && scopeWithin(canonical, real)) return true;
  }
  return false;
}

QStringList ScopedPath::protectedLocations(const QString& home) {
  QStringList locations;
  const auto add = [&locations](const QString& path) {
    const QString cleaned = QDir::cleanPath(path);
    if (!cleaned.isEmpty() && !locations.contains(cleaned)) locations.append(cleaned);
  };
  for (const QString& entry : scopeProtectedHomeEntries()) {
    for (const QString& location : scopeEntryLocations(home, entry)) add(location);
  }
  for (const QString& cache : scopeCacheFolders(home)) {
    const QStringList controls = QDir(cache).entryList(
        {kScopeKeyringControlPrefix + QLatin1Char('*')},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : controls) add(scopeJoin(cache, name));
  }
  for (const QString& folder : scopeAppFolders()) add(folder);
  return locations;
}

QStringList ScopedPath::interpreterPrefixes() {
  return {QStringLiteral("anaconda3"), QStringLiteral("miniforge3"), QStringLiteral("miniconda3")};
}

ScopedPath::Bound ScopedPath::checkPathInScope(const QString& path,
                                               const NativeFolderBinding& binding,
                                               const QString& home) {
  if (binding.kind == NativeFolderBinding::Kind::unresolved) return Bound::refused(binding.reason);
  const std::optional<QString> canonical = canonicalPath(path);
  if (!canonical) return Bound::refused(scopeLinkChainText(path));
  const std::optional<QString> root = canonicalPath(binding.path);
  if (!root || !root->startsWith(QLatin1Char('/')))
    return Bound::refused(scopeLinkChainText(binding.path));
  if (!scopeWithin(*canonical, *root)) {
    if (*root == home) {
      return Bound::refused(QStringLiteral("路径超出可整理范围：") + *canonical +
                            QStringLiteral("；仅允许用户主目录 ") + home + QStringLiteral(" 内"));
    }
    return Bound::refused(QStringLiteral("路径超出授权文件夹范围：") + *canonical +
                          QStringLiteral("；本会话仅允许 ") + *root + QStringLiteral(" 内"));
  }
  if (isProtectedLocation(*canonical, home)) {
    return Bound::refused(QStringLiteral("路径位于凭据或应用自身的配置目录内：") + *canonical +
                          QStringLiteral("；本机文件操作不会读写这些位置"));
  }
  return Bound::accepted(*canonical, *root);
}

ScopedPath::Bound ScopedPath::resolveScopedPath(const QString& rawPath,
                                                const NativeFolderBinding& binding,
                                                const QString& home) {
  QString path = ActionScope::trimBlanks(rawPath);
  if (!path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('~')) &&
      binding.kind == NativeFolderBinding::Kind::folder) {
    const std::optional<QString> root = canonicalPath(binding.path);
    if (!root) return Bound::refused(scopeLinkChainText(binding.path));
    path = scopeJoin(*root, path);
  }
  return checkPathInScope(path, binding, home);
}
