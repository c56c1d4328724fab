#include "agent/server/ScopedPath.h"

#include "agent/server/NativeActionLimits.h"
#include "chat/engine/ActionScope.h"
#include "core/Background.h"
#include "core/MainThreadCheck.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRunnable>
#include <QStringList>
#include <QThreadPool>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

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

// Files and folders, relative to the home folder, that run or decide what runs at the next login
// or terminal: the shells' start-up files, the desktop's autostart places, the folders a login
// shell puts ahead of the system's tools on PATH, and the interpreters' installations whose
// start-up the user's own next run goes through.
const QStringList& scopeLoginStartHomeEntries() {
  static const QStringList entries = [] {
    QStringList list{
        QStringLiteral(".bashrc"),
        QStringLiteral(".profile"),
        QStringLiteral(".bash_profile"),
        QStringLiteral(".bash_login"),
        QStringLiteral(".bash_logout"),
        QStringLiteral(".zshenv"),
        QStringLiteral(".zshrc"),
        QStringLiteral(".zprofile"),
        QStringLiteral(".zlogin"),
        QStringLiteral(".zlogout"),
        QStringLiteral(".xprofile"),
        QStringLiteral(".xsessionrc"),
        QStringLiteral(".xinitrc"),
        QStringLiteral(".pam_environment"),
        QStringLiteral(".config/autostart"),
        QStringLiteral(".config/systemd"),
        QStringLiteral(".config/environment.d"),
        QStringLiteral(".config/mimeapps.list"),
        QStringLiteral(".local/bin"),
        QStringLiteral(".local/share/applications"),
        QStringLiteral("bin"),
    };
    list << ScopedPath::interpreterPrefixes();
    return list;
  }();
  return entries;
}

// The tool chains' usual folders of commands, relative to the home folder, which their set-up
// asks the user to put on PATH: they count before they are on it. Go's, npm's user prefix, the
// node packages installed at the home's top; `.cargo/bin` and `.local/share/<tool>/bin` lie in
// hidden entries, which count whole for every binding.
const QStringList& scopeToolChainBinFolders() {
  static const QStringList folders{QStringLiteral("go/bin"), QStringLiteral(".cargo/bin"),
                                   QStringLiteral(".npm-global/bin"),
                                   QStringLiteral("node_modules/.bin")};
  return folders;
}

// The start-up files a login shell reads: a PATH read from them is read again once one changes.
constexpr const char* kScopeLoginShellFiles[] = {
    ".profile", ".bash_profile", ".bash_login", ".bashrc",
    ".zshenv",  ".zprofile",     ".zlogin",     ".config/fish/config.fish",
};

// How long a login shell may take to tell its PATH; a shell that hangs in its start-up files
// (a prompt, a network mount) is killed and its PATH left unknown.
constexpr std::chrono::milliseconds kScopeLoginShellTime{3'000};
constexpr char kScopeLoginPathMark[] = "VELTO-LOGIN-PATH:";

QString scopeUserShell() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell) {
    const QString shell = QFile::decodeName(entry->pw_shell);
    if (QFileInfo(shell).isExecutable()) return shell;
  }
  return QStringLiteral("/bin/bash");
}

// The PATH the user's login shell ends its start-up with, run with `home` as HOME; empty when it
// failed or took too long.
QString scopeReadLoginPath(const QString& home) {
  QProcess shell;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  shell.setProcessEnvironment(environment);
  shell.setWorkingDirectory(home);
  shell.setStandardInputFile(QProcess::nullDevice());
  shell.setProcessChannelMode(QProcess::SeparateChannels);
  // Printed on a line of its own, after whatever the start-up files print.
  shell.start(scopeUserShell(), {QStringLiteral("-lc"), QStringLiteral("printf '\\n%s%s\\n' '") +
                                                            QLatin1String(kScopeLoginPathMark) +
                                                            QStringLiteral("' \"$PATH\"")});
  if (!shell.waitForStarted(int(kScopeLoginShellTime.count()))) return {};
  if (!shell.waitForFinished(int(kScopeLoginShellTime.count()))) {
    shell.kill();
    shell.waitForFinished(1'000);
    return {};
  }
  const QByteArray mark = QByteArrayLiteral("\n") + kScopeLoginPathMark;
  const QByteArray output = shell.readAllStandardOutput();
  const qsizetype at = output.lastIndexOf(mark);
  if (at < 0) return {};
  const QByteArray rest = output.mid(at + mark.size());
  return QFile::decodeName(rest.left(rest.indexOf('\n')));
}

// One read of the login shell's PATH: run by whoever claims it first, the blocking pool's job
// queued at launch or a caller off the main thread that cannot wait for a busy pool.
struct ScopeLoginRead {
  explicit ScopeLoginRead(QString home) : home(std::move(home)), result(promise.get_future()) {}
  void runOnce() {
    if (claimed.exchange(true)) return;
    promise.set_value(scopeReadLoginPath(home));
  }
  const QString home;
  std::atomic<bool> claimed{false};
  std::promise<QString> promise;
  std::shared_future<QString> result;
};

// The key of a read: the home folder and the times of the shell's start-up files.
QString scopeLoginReadKey(const QString& home) {
  QString key = home;
  for (const char* file : kScopeLoginShellFiles) {
    const QFileInfo info(scopeJoin(home, QLatin1String(file)));
    key += QLatin1Char('\n') +
           QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
  }
  return key;
}

std::mutex& scopeLoginReadsLock() {
  static std::mutex lock;
  return lock;
}

QHash<QString, std::shared_ptr<ScopeLoginRead>>& scopeLoginReads() {
  static QHash<QString, std::shared_ptr<ScopeLoginRead>> reads;
  return reads;
}

// The read for `home` as its start-up files stand now, queued on the blocking pool when there
// was none.
std::shared_ptr<ScopeLoginRead> scopeLoginRead(const QString& home) {
  const QString key = scopeLoginReadKey(home);
  const std::lock_guard guard(scopeLoginReadsLock());
  auto it = scopeLoginReads().find(key);
  if (it != scopeLoginReads().end()) return *it;
  auto read = std::make_shared<ScopeLoginRead>(home);
  scopeLoginReads().insert(key, read);
  backgroundThreadPool(BackgroundPool::blocking).start(QRunnable::create([read] {
    read->runOnce();
  }));
  return read;
}

// The login shell's PATH for `home`, read once off the main thread, and again once one of the
// shell's start-up files changed. A caller off the main thread waits for it (at most the shell's
// time; it runs the read itself when no pool thread took it yet); the main thread takes what is
// known and never waits.
QString scopeLoginPath(const QString& home) {
  const std::shared_ptr<ScopeLoginRead> read = scopeLoginRead(home);
  if (MainThreadCheck::isMainThread()) {
    if (read->result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) return {};
    return read->result.get();
  }
  read->runOnce();
  if (read->result.wait_for(kScopeLoginShellTime + std::chrono::seconds(2)) !=
      std::future_status::ready)
    return {};
  return read->result.get();
}

// The folders named by `path` (a PATH value) that lie below `home`, cleaned; the home folder
// itself and relative entries do not count.
QStringList scopePathFoldersInHome(const QString& path, const QString& home, QStringList folders) {
  for (const QString& entry : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (!QDir::isAbsolutePath(entry)) continue;
    const QString cleaned = QDir::cleanPath(entry);
    const QString real = scopeRealPath(cleaned).value_or(cleaned);
    const bool inHome =
        (cleaned.startsWith(home + QLatin1Char('/')) || real.startsWith(home + QLatin1Char('/')));
    if (inHome && !folders.contains(cleaned)) folders.append(cleaned);
  }
  return folders;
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

bool ScopedPath::isLoginStartLocation(const QString& canonical, const QString& home) {
  for (const QString& location : loginStartLocations(home)) {
    // Resolved also where it is missing: a folder above it may be a link.
    const QString real = canonicalPath(location).value_or(location);
    if (scopeWithin(canonical, location) || scopeWithin(canonical, real)) return true;
  }
  return false;
}

QStringList ScopedPath::interpreterPrefixes() {
  return {QStringLiteral("anaconda3"), QStringLiteral("miniforge3"), QStringLiteral("miniconda3")};
}

QStringList ScopedPath::loginStartLocations(const QString& home) {
  QStringList locations;
  for (const QString& entry : scopeLoginStartHomeEntries()) {
    for (const QString& location : scopeEntryLocations(home, entry)) {
      const QString cleaned = QDir::cleanPath(location);
      if (!locations.contains(cleaned)) locations.append(cleaned);
    }
  }
  for (const QString& folder : homePathFolders(home))
    if (!locations.contains(folder)) locations.append(folder);
  return locations;
}

void ScopedPath::startLoginPathRead(const QString& home) {
  scopeLoginRead(home);
}

bool ScopedPath::loginPathReadStarted(const QString& home) {
  const QString key = scopeLoginReadKey(home);
  const std::lock_guard guard(scopeLoginReadsLock());
  return scopeLoginReads().contains(key);
}

QStringList ScopedPath::homePathFolders(const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/")) return {};
  QStringList folders;
  for (const QString& entry : scopeToolChainBinFolders()) folders << scopeJoin(home, entry);
  // Every tool's own folder of commands in the data folder (`~/.local/share/<tool>/bin`).
  for (const QString& data : scopeEntryLocations(home, QStringLiteral(".local/share/"))) {
    const QStringList tools =
        QDir(data).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& tool : tools)
      folders << scopeJoin(scopeJoin(data, tool), QStringLiteral("bin"));
  }
  folders = scopePathFoldersInHome(qEnvironmentVariable("PATH"), home, folders);
  return scopePathFoldersInHome(scopeLoginPath(home), home, folders);
}

bool ScopedPath::isFolderHookLocation(const QString& canonical) {
  const QStringList parts = canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& name = parts.at(i);
    if (name == QLatin1String(".gitmodules") || name == QLatin1String(".envrc") ||
        name == QLatin1String(".direnv"))
      return true;
    if (name != QLatin1String(".git")) continue;
    if (i + 1 == parts.size()) return true;
    const QString& below = parts.at(i + 1);
    if (below == QLatin1String("hooks") || below.startsWith(QLatin1String("config"))) return true;
  }
  return false;
}

QStringList ScopedPath::folderHookNames() {
  return {QStringLiteral(".git"), QStringLiteral(".gitmodules"), QStringLiteral(".envrc"),
          QStringLiteral(".direnv")};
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
