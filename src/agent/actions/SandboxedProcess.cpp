#include "agent/actions/SandboxedProcess.h"

#include "agent/actions/SandboxNetworkLink.h"
#include "agent/server/NativeActionLimits.h"
#include "agent/server/ScopedPath.h"
#include "chat/engine/GraphemeCut.h"
#include "core/AppLogger.h"
#include "core/LeadingCharacters.h"
#include "core/StrictUtf8.h"
#include "platform/Paths.h"
#include "platform/UserTrash.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include <sys/types.h>
#include <unistd.h>
#include <ctime>

namespace {

// Start-up files the login shell reads; shown read-only, one by one.
const char* const kSandboxStartupFiles[] = {
    ".zshenv", ".zshrc",        ".zprofile", ".zlogin",    ".zlogout",          ".profile",
    ".bashrc", ".bash_profile", ".inputrc",  ".gitconfig", ".gitignore_global", ".editorconfig",
};
// Folders where user-installed tools live (and the caches they read); shown read-only. The
// app's own folders and the credential folders inside them (~/.local/share/Velto with its
// sockets, ~/.local/share/keyrings, ~/.cache/Velto, …) are covered again afterwards.
const char* const kSandboxToolFolders[] = {
    ".cache", ".local", ".npm", ".nvm",  ".pyenv",      ".rustup",       ".cargo",
    ".bun",   ".deno",  ".gem", ".yarn", ".pnpm-store", ".zsh_sessions",
};
const char* const kSandboxCredentialWords[] = {"KEY",      "SECRET", "TOKEN",
                                               "PASSWORD", "PASSWD", "CREDENTIAL"};
// The session bus, display, keyring and agent sockets stay outside.
const char* const kSandboxDroppedVariables[] = {
    "SSH_AUTH_SOCK",   "GPG_AGENT_INFO",        "DBUS_SESSION_BUS_ADDRESS",
    "DISPLAY",         "WAYLAND_DISPLAY",       "XAUTHORITY",
    "XDG_RUNTIME_DIR", "GNOME_KEYRING_CONTROL", "SSH_AGENT_PID",
};
constexpr qsizetype kSandboxOutputMaxChars = NativeActionLimits::outputMaxChars;
constexpr int kSandboxTreeMaxProcesses = NativeActionLimits::processTreeMax;
constexpr int kSandboxPollMillis = 50;

void sandboxAppendBounded(QByteArray& buffer, bool& cut, const QByteArray& bytes,
                          qsizetype kept = NativeActionLimits::sandboxStreamKeptBytes) {
  if (cut) return;
  qsizetype room = kept - buffer.size();
  if (room >= bytes.size()) {
    buffer.append(bytes);
    return;
  }
  // Cut at a character boundary, never inside one: back off over continuation bytes.
  while (room > 0 && (static_cast<unsigned char>(bytes.at(room)) & 0xC0) == 0x80) --room;
  if (room > 0) buffer.append(bytes.left(room));
  cut = true;
}

// When many sandboxes start at once, the kernel now and then refuses bubblewrap the loopback
// address of a new network namespace ("bwrap: loopback: Failed RTM_NEWADDR: No child
// processes"). bubblewrap brings up the loopback before it runs the command and exits with 1,
// so a start that failed that way, and printed nothing else, is tried again.
constexpr int kSandboxStartAttempts = 4;

bool sandboxLoopbackRefused(int exitCode, const QByteArray& standardOutput,
                            const QByteArray& standardError) {
  static const QByteArray prefix = QByteArrayLiteral("bwrap: loopback: ");
  return exitCode == 1 && standardOutput.isEmpty() && standardError.startsWith(prefix) &&
         standardError.count('\n') == 1 && standardError.endsWith('\n');
}

// A short pause, longer each time, lets the other starts finish their set-up.
void sandboxPauseBeforeAttempt(int attempt) {
  ::usleep(useconds_t(50'000 * attempt));
}

// Runs a probe with no input; whether it ended by itself within 10 s (else it is killed).
bool sandboxProbeFinished(QProcess& probe) {
  probe.setStandardInputFile(QProcess::nullDevice());
  probe.start();
  if (!probe.waitForFinished(10'000)) {
    probe.kill();
    probe.waitForFinished(2'000);
    return false;
  }
  return probe.exitStatus() == QProcess::NormalExit;
}

bool sandboxProbe(const QString& bubblewrap) {
  for (int attempt = 1;; ++attempt) {
    QProcess probe;
    probe.setProgram(bubblewrap);
    probe.setArguments({QStringLiteral("--ro-bind"), QStringLiteral("/"), QStringLiteral("/"),
                        QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-net"),
                        QStringLiteral("--die-with-parent"), QStringLiteral("--proc"),
                        QStringLiteral("/proc"), QStringLiteral("--dev"), QStringLiteral("/dev"),
                        QStringLiteral("/bin/true")});
    if (!sandboxProbeFinished(probe)) return false;
    if (probe.exitCode() == 0) return true;
    if (attempt == kSandboxStartAttempts ||
        !sandboxLoopbackRefused(probe.exitCode(), probe.readAllStandardOutput(),
                                probe.readAllStandardError()))
      return false;
    sandboxPauseBeforeAttempt(attempt);
  }
}

bool sandboxWithin(const QString& path, const QString& root) {
  if (root == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

// The host path with every link resolved, or empty when it does not exist.
QString sandboxRealPath(const QString& path) {
  char resolved[PATH_MAX];
  if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr) return {};
  return QFile::decodeName(resolved);
}

// One mount of the sandbox, in the order bubblewrap makes them: below `destination` shows the
// host's `source` (a resolved path), or nothing of the host when `source` is empty (a tmpfs).
struct SandboxMount {
  QString destination;
  QString source;
};

// The paths inside the sandbox at which the host's `real` (a resolved path) shows: for each
// mount of a host folder that holds it, the matching path below its destination, unless a later
// mount covers that path.
QStringList sandboxShownAt(const QList<SandboxMount>& mounts, const QString& real) {
  QStringList shown;
  for (qsizetype i = 0; i < mounts.size(); ++i) {
    const SandboxMount& mount = mounts.at(i);
    if (mount.source.isEmpty() || !sandboxWithin(real, mount.source)) continue;
    const QString below =
        mount.source == QLatin1String("/") ? real.mid(1) : real.mid(mount.source.size() + 1);
    QString inside = mount.destination;
    if (!below.isEmpty()) {
      if (!inside.endsWith(QLatin1Char('/'))) inside += QLatin1Char('/');
      inside += below;
    }
    bool covered = false;
    for (qsizetype j = i + 1; j < mounts.size() && !covered; ++j)
      covered = sandboxWithin(inside, mounts.at(j).destination);
    if (!covered && !shown.contains(inside)) shown.append(inside);
  }
  return shown;
}

bool sandboxInHiddenHomeEntry(const QString& path, const QString& home) {
  return !home.isEmpty() && home != QLatin1String("/") && path.size() > home.size() + 1 &&
         path.startsWith(home + QLatin1Char('/')) && path.at(home.size() + 1) == QLatin1Char('.');
}

// How far the search for git's and direnv's entries goes into a bound folder: its depth and the
// folders it reads, so a bound home folder with a large tree still starts at once. A repository
// deeper than that is not covered (the file actions refuse it all the same); one the run makes
// is taken out after it, as far as the same search reaches.
constexpr int kSandboxHookSearchDepth = 6;
constexpr int kSandboxHookSearchFolders = 4000;

// The existing entries of git and direnv that run code when the user next works in a folder
// (ScopedPath::folderHookNames), in the bound folder and the folders below it, shallow ones
// first. A link is not followed, a `.git` folder not searched, and in a bound home folder its
// hidden top entries are passed over (they are read-only whole).
QStringList sandboxFolderHooks(const QString& bound, const QString& home) {
  const QStringList names = ScopedPath::folderHookNames();
  QStringList found;
  QList<std::pair<QString, int>> queue{{bound, 0}};
  int read = 0;
  while (!queue.isEmpty() && read < kSandboxHookSearchFolders) {
    const auto [folder, depth] = queue.takeFirst();
    ++read;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries) {
      const QString path =
          folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
      if (names.contains(name)) {
        found << path;
        continue;
      }
      struct stat info {};
      if (depth + 1 >= kSandboxHookSearchDepth || sandboxInHiddenHomeEntry(path, home) ||
          ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        continue;
      queue.append({path, depth + 1});
    }
  }
  return found;
}

// When the entry at `path` came to be (its birth time, or its change time where the file
// system keeps no birth time), on the file systems' coarse clock; none when it is gone.
std::optional<timespec> sandboxEntryTime(const QString& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
              STATX_BTIME | STATX_CTIME, &info) != 0)
    return std::nullopt;
  const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
  return timespec{time_t(time.tv_sec), long(time.tv_nsec)};
}

bool sandboxNotBefore(const timespec& time, const timespec& start) {
  return time.tv_sec > start.tv_sec ||
         (time.tv_sec == start.tv_sec && time.tv_nsec >= start.tv_nsec);
}

// The git and direnv entries of the bound folder that the run made: found after it and not
// before it, and made since it began (so one the search before it did not reach stays).
QStringList sandboxFolderHooksMade(const QStringList& before, const QString& bound,
                                   const QString& home, const timespec& start) {
  QStringList made;
  for (const QString& path : sandboxFolderHooks(bound, home)) {
    if (before.contains(path)) continue;
    const std::optional<timespec> time = sandboxEntryTime(path);
    if (time && sandboxNotBefore(*time, start)) made << path;
  }
  return made;
}

// Takes `path` (a file, link or folder the run made) out of the bound folder: into the user's
// Trash, or removed where the Trash lies on another file system. The Trash location, else empty.
QString sandboxTakeOut(const QString& path) {
  const UserTrash::Trashed trashed = UserTrash::moveToTrash(path);
  if (!trashed.location.isEmpty()) return trashed.location;
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
    QDir(path).removeRecursively();
  else
    QFile::remove(path);
  return {};
}

// What stays read-only even inside the writable bound folder, as resolved host paths: the
// places that run at the next login or terminal (a home-bound folder holds them) and the
// folder's project memory, which later sessions read into their prompt. Only what exists is
// covered: bubblewrap would create a missing mount point in the user's folder.
QStringList sandboxReadOnlyInBound(const QString& bound, const QString& home) {
  QStringList candidates = ScopedPath::loginStartLocations(home);
  candidates << bound + QStringLiteral("/.velto");
  candidates << sandboxFolderHooks(bound, home);
  // A bound folder inside a hidden entry of the home (the configuration folder) is read-only.
  if (sandboxInHiddenHomeEntry(bound, home)) candidates << bound;
  QStringList covered;
  for (const QString& candidate : candidates) {
    const QString real = sandboxRealPath(candidate);
    if (real.isEmpty()) continue;
    // A bound folder inside such a place is read-only as a whole.
    const QString cover =
        sandboxWithin(real, bound) ? real : (sandboxWithin(bound, real) ? bound : QString());
    if (!cover.isEmpty() && !covered.contains(cover)) covered << cover;
  }
  std::sort(covered.begin(), covered.end());
  return covered;
}

// The host's socket folders in /tmp (the X display's, the session manager's, tmux's and
// ssh-agent's). The sandbox's /tmp is its own, but a bound folder that shows the host's /tmp
// would show them, and a display reached by its path admits what the abstract name does not.
QStringList sandboxHostSocketFolders() {
  QStringList folders;
  for (const char* name : {".X11-unix", ".ICE-unix", ".XIM-unix", ".font-unix"})
    folders << QStringLiteral("/tmp/") + QLatin1String(name);
  folders << QStringLiteral("/tmp/tmux-") + QString::number(::getuid());
  const QDir tmp(QStringLiteral("/tmp"));
  for (const QString& name : tmp.entryList({QStringLiteral("ssh-*")}, QDir::Dirs | QDir::Hidden))
    folders << tmp.filePath(name);
  return folders;
}

bool sandboxExists(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString sandboxParent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Whether `path` stays read-only as a whole inside the bound folder: a hidden entry at the top of
// a home folder the bound folder holds (and what lies under it), a place that runs at the next
// login, or the folder's project memory.
bool sandboxKeptReadOnly(const QString& path, const QString& bound, const QString& home) {
  if (sandboxInHiddenHomeEntry(path, home)) return true;
  if (sandboxWithin(path, bound + QStringLiteral("/.velto"))) return true;
  if (ScopedPath::folderHookNames().contains(path.section(QLatin1Char('/'), -1))) return true;
  return ScopedPath::isLoginStartLocation(path, home);
}

// The folders inside the bound folder whose top stays read-only, each shown read-only and then
// its entries writable again, so that nothing new can be made right in it: the home folder when
// the bound folder holds it (a hidden entry made there would be the user's configuration), and
// for each place that runs at the next login and is missing, the nearest folder above it that
// exists (no cover can stand where nothing is, and nothing is made for a run, since a crash
// would leave it behind). Parents come before the folders inside them.
QStringList sandboxFrozenFolders(const QString& bound, const QString& home) {
  QStringList frozen;
  if (bound.isEmpty()) return frozen;
  if (!home.isEmpty() && home != QLatin1String("/") && sandboxWithin(home, bound)) frozen << home;
  for (const QString& location : ScopedPath::loginStartLocations(home)) {
    if (sandboxExists(location)) continue;
    QString above = sandboxParent(location);
    while (above != QLatin1String("/") && !sandboxExists(above)) above = sandboxParent(above);
    // Where it lies, links resolved: a folder above it may be a link into the bound folder.
    const QString real = sandboxRealPath(above);
    if (real.isEmpty() || !sandboxWithin(real, bound) || sandboxKeptReadOnly(real, bound, home))
      continue;
    if (!frozen.contains(real)) frozen << real;
  }
  std::sort(frozen.begin(), frozen.end(), [](const QString& a, const QString& b) {
    const qsizetype depthA = a.count(QLatin1Char('/'));
    const qsizetype depthB = b.count(QLatin1Char('/'));
    return depthA != depthB ? depthA < depthB : a < b;
  });
  return frozen;
}

// The entries of a frozen folder that are shown writable again: its folders and regular files,
// not those kept read-only. A link is not followed (it stays a link to what the sandbox shows),
// and neither is anything else (sockets, pipes, devices).
QStringList sandboxWritableEntries(const QString& folder, const QString& bound,
                                   const QString& home) {
  QStringList entries;
  const QStringList names = QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    const QString path =
        folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    if (sandboxKeptReadOnly(path, bound, home)) continue;
    entries << path;
  }
  return entries;
}

// What the sandbox must not show, as the host names it: the credential and app folders that
// the file actions refuse, the app's cache and private working folders, and the session's
// runtime folder (its bus, keyring, agent and display sockets) and the socket folders in /tmp.
QStringList sandboxHiddenLocations(const QString& home) {
  QStringList locations = ScopedPath::protectedLocations(home);
  const QString cache = Paths::cacheDirectory();
  locations << cache
            << cache.left(cache.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/velto-tmp");
  // Paths::privateTempDirectory() lies here when the runtime folder is set; it is not called,
  // because it would create the folder.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) locations << QDir::cleanPath(runtime);
  locations << sandboxHostSocketFolders();
  return locations;
}

// The arguments that cover each hidden location where it would show: a folder by an empty
// read-only tmpfs, a file by the null device. Placed after every mount of host folders; a
// location inside another covered one needs nothing of its own.
QStringList sandboxCoverArguments(const QList<SandboxMount>& mounts, const QString& home) {
  struct Cover {
    QString inside;
    bool folder;
  };
  QList<Cover> covers;
  for (const QString& location : sandboxHiddenLocations(home)) {
    const QString real = sandboxRealPath(location);
    if (real.isEmpty()) continue;
    const bool folder = QFileInfo(real).isDir();
    for (const QString& inside : sandboxShownAt(mounts, real)) covers.append({inside, folder});
  }
  std::sort(covers.begin(), covers.end(),
            [](const Cover& a, const Cover& b) { return a.inside < b.inside; });
  QStringList args;
  QStringList covered;
  for (const Cover& cover : covers) {
    bool inside = false;
    for (const QString& folder : covered) inside = inside || sandboxWithin(cover.inside, folder);
    if (inside) continue;
    if (cover.folder) {
      args << QStringLiteral("--tmpfs") << cover.inside << QStringLiteral("--remount-ro")
           << cover.inside;
      covered << cover.inside;
    } else {
      args << QStringLiteral("--ro-bind") << QStringLiteral("/dev/null") << cover.inside;
    }
  }
  return args;
}

// `pid` and its descendants (at most the tree limit), parents before their children.
QList<qint64> sandboxProcessTree(qint64 pid) {
  if (pid < 1) return {};
  QHash<qint64, QList<qint64>> children;
  QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    const QString name = entries.next().section(QLatin1Char('/'), -1);
    bool numeric = false;
    const qint64 child = name.toLongLong(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks; the fields after its last ")" do not.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2) continue;
    bool parsed = false;
    const qint64 parent = fields.at(1).toLongLong(&parsed);
    if (parsed) children[parent].append(child);
  }
  QList<qint64> collected;
  QList<qint64> queue{pid};
  while (!queue.isEmpty() && collected.size() < kSandboxTreeMaxProcesses) {
    const qint64 next = queue.takeFirst();
    collected.append(next);
    queue.append(children.value(next));
  }
  return collected;
}

// The run's own processes beside bubblewrap's two (its outer process and the namespace's init).
constexpr int kSandboxOwnProcesses = 2;

QString sandboxSizeText(quint64 bytes) {
  if (bytes >= (quint64(1) << 30) && bytes % (quint64(1) << 30) == 0)
    return QString::number(bytes >> 30) + QStringLiteral(" GiB");
  return QString::number(bytes >> 20) + QStringLiteral(" MiB");
}

// The bytes the run keeps in its own tmpfs stores (`stores`, paths inside the sandbox), read
// through the root of one of its processes inside the sandbox's mount namespace: memory of the
// machine that no process maps. A store that shows a host folder (a bound folder laid over it)
// is the host's and not counted.
quint64 sandboxStoredBytes(qint64 pid, const QStringList& stores) {
  const QString ownNamespace = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt"));
  const QList<qint64> members = sandboxProcessTree(pid);
  // The deepest first: bubblewrap's own processes need not let others read their root.
  for (auto it = members.crbegin(); it != members.crend(); ++it) {
    const QString proc = QStringLiteral("/proc/") + QString::number(*it);
    const QString space = QFile::symLinkTarget(proc + QStringLiteral("/ns/mnt"));
    if (space.isEmpty() || space == ownNamespace) continue;
    quint64 bytes = 0;
    bool readable = false;
    for (const QString& store : stores) {
      const QByteArray inside = QFile::encodeName(proc + QStringLiteral("/root") + store);
      struct statfs filesystem {};
      struct stat shown {};
      if (::statfs(inside.constData(), &filesystem) != 0 || ::stat(inside.constData(), &shown) != 0)
        continue;
      readable = true;
      struct stat host {};
      if (filesystem.f_type != TMPFS_MAGIC ||
          (::stat(QFile::encodeName(store).constData(), &host) == 0 && host.st_dev == shown.st_dev))
        continue;
      bytes += quint64(filesystem.f_blocks - filesystem.f_bfree) * quint64(filesystem.f_bsize);
    }
    if (readable) return bytes;
  }
  return 0;
}

// What the supervisor finds past the run's limits now; empty while it is within them. Memory
// counts only where `memory` is set: the resident memory of the run's processes and what its
// tmpfs `stores` hold. At the process limit the run is ended: its next process could not start,
// and a run that waits for one would only end at its time limit.
QString sandboxPastLimits(qint64 pid, const SandboxedProcess::Limits& limits, bool memory,
                          const QStringList& stores) {
  const SandboxedProcess::TreeUsage usage = SandboxedProcess::treeUsage(pid);
  if (memory && limits.memoryBytes > 0 &&
      usage.residentBytes + sandboxStoredBytes(pid, stores) > limits.memoryBytes)
    return QStringLiteral("沙箱里的进程合计占用内存超过上限 ") +
           sandboxSizeText(limits.memoryBytes) + QStringLiteral("，已整体终止");
  if (limits.processes > 0 && usage.processes >= limits.processes + kSandboxOwnProcesses)
    return QStringLiteral("沙箱进程数达到上限 ") + QString::number(limits.processes) +
           QStringLiteral(" 个，已整体终止");
  return {};
}

// Starts a probe in a scope with a memory limit and reads the limit back from inside: systemd
// starts a scope and leaves `MemoryMax` unapplied where the memory controller is not delegated
// to the user's manager (cgroup v1, a hybrid tree), so a scope that starts proves nothing alone.
constexpr quint64 kSandboxProbeMemoryBytes = quint64(64) << 20;

bool sandboxProbeUserScope(const QString& program) {
  QProcess probe;
  probe.setProgram(program);
  probe.setArguments(SandboxedProcess::userScopeArguments(
      {.memoryBytes = kSandboxProbeMemoryBytes, .processes = 4}, QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"),
       QStringLiteral(
           "cat \"/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup)/memory.max\"")}));
  return sandboxProbeFinished(probe) && probe.exitCode() == 0 &&
         probe.readAllStandardOutput().trimmed() == QByteArray::number(kSandboxProbeMemoryBytes);
}

}  // namespace

SandboxedProcess::Limits SandboxedProcess::commandLimits() {
  return {.memoryBytes = NativeActionLimits::sandboxMemoryBytes,
          .processes = NativeActionLimits::sandboxProcesses,
          .fileBytes = NativeActionLimits::sandboxFileBytes,
          .temporaryBytes = NativeActionLimits::sandboxTemporaryBytes};
}

bool SandboxedProcess::userScopeHoldsMemory(const QString& program) {
  return !program.isEmpty() && sandboxProbeUserScope(program);
}

std::optional<QString> SandboxedProcess::userScopeProgram() {
  static std::once_flag once;
  static std::optional<QString> program;
  std::call_once(once, [] {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("systemd-run"));
    if (userScopeHoldsMemory(found)) program = found;
    AppLogger::shared().log(
        QStringLiteral("NativeAPI"),
        program ? QStringLiteral("沙箱的内存和进程数由 systemd 用户 scope 整体限制")
                : QStringLiteral("没有可用的 systemd 用户 scope：沙箱的内存和进程数由本程序每 ") +
                      QString::number(NativeActionLimits::sandboxSampleInterval.count()) +
                      QStringLiteral(" 毫秒合计检查一次，超出即整体终止"));
  });
  return program;
}

QStringList SandboxedProcess::userScopeArguments(const Limits& limits, const QString& program,
                                                 const QStringList& arguments) {
  QStringList args{QStringLiteral("--user"), QStringLiteral("--scope"), QStringLiteral("--quiet"),
                   QStringLiteral("--collect")};
  if (limits.memoryBytes > 0)
    args << QStringLiteral("-p")
         << QStringLiteral("MemoryMax=") + QString::number(limits.memoryBytes)
         << QStringLiteral("-p") << QStringLiteral("MemorySwapMax=0");
  if (limits.processes > 0)
    args << QStringLiteral("-p")
         << QStringLiteral("TasksMax=") + QString::number(limits.processes + kSandboxOwnProcesses);
  args << QStringLiteral("--") << program << arguments;
  return args;
}

std::optional<QString> SandboxedProcess::sandboxProgram() {
  static std::once_flag once;
  static std::optional<QString> program;
  std::call_once(once, [] {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    if (!found.isEmpty() && sandboxProbe(found)) program = found;
  });
  return program;
}

QStringList SandboxedProcess::sandboxArguments(const Request& request,
                                               const LinkDescriptors& link) {
  const QString home = request.home;
  QStringList args{
      QStringLiteral("--die-with-parent"), QStringLiteral("--unshare-pid"),
      QStringLiteral("--unshare-ipc"),     QStringLiteral("--unshare-net"),
      QStringLiteral("--new-session"),
  };
  if (link.info >= 0 && link.block >= 0) {
    args << QStringLiteral("--info-fd") << QString::number(link.info)
         << QStringLiteral("--block-fd") << QString::number(link.block);
  }
  // Every writable tmpfs of the run has the run's size for temporary files; /dev itself (the
  // device nodes bubblewrap makes) is read-only once its shared-memory folder is mounted.
  const auto sized = [&args, &request](const QString& folder) {
    if (request.limits.temporaryBytes > 0)
      args << QStringLiteral("--size") << QString::number(request.limits.temporaryBytes);
    args << QStringLiteral("--tmpfs") << folder;
  };
  args << QStringLiteral("--ro-bind") << QStringLiteral("/") << QStringLiteral("/")
       << QStringLiteral("--dev") << QStringLiteral("/dev");
  sized(QStringLiteral("/dev/shm"));
  args << QStringLiteral("--remount-ro") << QStringLiteral("/dev") << QStringLiteral("--proc")
       << QStringLiteral("/proc");
  sized(QStringLiteral("/tmp"));
  QList<SandboxMount> mounts{{QStringLiteral("/"), QStringLiteral("/")},
                             {QStringLiteral("/dev"), {}},
                             {QStringLiteral("/tmp"), {}}};
  // The users' runtime folders are hidden; a machine without a login manager has none, and
  // bubblewrap cannot make the folder in the read-only root.
  if (QFileInfo(QStringLiteral("/run/user")).isDir()) {
    sized(QStringLiteral("/run/user"));
    mounts.append({QStringLiteral("/run/user"), {}});
  }
  const auto showHost = [&](const QString& path, const QString& option) {
    args << option << path << path;
    const QString real = sandboxRealPath(path);
    if (!real.isEmpty()) mounts.append({path, real});
  };
  if (!home.isEmpty() && home != QLatin1String("/")) {
    sized(home);
    mounts.append({home, {}});
    if (request.showHomeTools) {
      for (const char* name : kSandboxStartupFiles)
        showHost(home + QLatin1Char('/') + QLatin1String(name), QStringLiteral("--ro-bind-try"));
      for (const char* name : kSandboxToolFolders)
        showHost(home + QLatin1Char('/') + QLatin1String(name), QStringLiteral("--ro-bind-try"));
    }
  }
  for (const QString& extra : request.readOnlyExtras)
    showHost(extra, QStringLiteral("--ro-bind-try"));
  if (!request.boundFolder.isEmpty()) {
    showHost(request.boundFolder, QStringLiteral("--bind"));
    for (const QString& frozen : sandboxFrozenFolders(request.boundFolder, home)) {
      showHost(frozen, QStringLiteral("--ro-bind"));
      for (const QString& entry : sandboxWritableEntries(frozen, request.boundFolder, home))
        showHost(entry, QStringLiteral("--bind"));
    }
    for (const QString& path : sandboxReadOnlyInBound(request.boundFolder, home))
      showHost(path, QStringLiteral("--ro-bind"));
  }
  if (link.resolver >= 0) {
    args << QStringLiteral("--ro-bind-data") << QString::number(link.resolver)
         << QStringLiteral("/etc/resolv.conf");
  }
  args << sandboxCoverArguments(mounts, home);
  for (const DescriptorMount& file : request.readOnlyFiles)
    args << QStringLiteral("--ro-bind-fd") << QString::number(file.fd) << file.destination;
  if (!request.workingDirectory.isEmpty())
    args << QStringLiteral("--chdir") << request.workingDirectory;
  args << QStringLiteral("--");
  // The process count holds inside the sandbox's own user namespace, so it is set there: set
  // on bubblewrap, the kernel would count every process of the user on the machine.
  static const QString prlimitProgram = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
  const QString prlimit = request.limits.processes > 0 ? prlimitProgram : QString();
  if (!prlimit.isEmpty())
    args << prlimit << QStringLiteral("--nproc=") + QString::number(request.limits.processes + 1)
         << QStringLiteral("--");
  args << request.program;
  args << request.arguments;
  return args;
}

QProcessEnvironment SandboxedProcess::filteredEnvironment() {
  const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
  QProcessEnvironment kept;
  for (const QString& name : system.keys()) {
    const QString upper = name.toUpper();
    bool drop = false;
    for (const char* word : kSandboxCredentialWords)
      drop = drop || upper.contains(QLatin1String(word));
    for (const char* dropped : kSandboxDroppedVariables)
      drop = drop || name == QLatin1String(dropped);
    if (!drop) kept.insert(name, system.value(name));
  }
  return kept;
}

SandboxedProcess::Outcome SandboxedProcess::run(const QString& bubblewrap, const Request& request) {
  // A `.git`, `.gitmodules`, `.envrc` or `.direnv` that the run makes in the bound folder would
  // run code when the user next works there; the sandbox cannot keep a missing name from being
  // made without making it first, so what the run made is taken out after it.
  const bool bound = !request.boundFolder.isEmpty();
  const QStringList hooksBefore =
      bound ? sandboxFolderHooks(request.boundFolder, request.home) : QStringList();
  timespec start{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  Outcome outcome = runOnce(bubblewrap, request);
  for (int attempt = 1;
       attempt < kSandboxStartAttempts && outcome.launched && !outcome.timedOut &&
       sandboxLoopbackRefused(outcome.exitCode, outcome.standardOutput, outcome.standardError);
       ++attempt) {
    sandboxPauseBeforeAttempt(attempt);
    outcome = runOnce(bubblewrap, request);
  }
  if (!bound || !outcome.launched) return outcome;
  for (const QString& path :
       sandboxFolderHooksMade(hooksBefore, request.boundFolder, request.home, start)) {
    const QString location = sandboxTakeOut(path);
    outcome.hooksTakenOut.append({path, location});
    AppLogger::shared().log(
        QStringLiteral("Sandbox"),
        QStringLiteral("⚠️ 沙箱命令新建的 git/direnv 文件已移出: ") + path);
  }
  return outcome;
}

SandboxedProcess::Outcome SandboxedProcess::runOnce(const QString& bubblewrap,
                                                    const Request& request) {
  Outcome outcome;
  // bwrap changes into the working directory itself; a missing one fails the launch there.
  if (!request.workingDirectory.isEmpty() && !QFileInfo(request.workingDirectory).isDir()) {
    outcome.launchError = QStringLiteral("工作目录不存在或不是目录：") + request.workingDirectory;
    return outcome;
  }
  std::optional<SandboxNetworkLink> link;
  if (request.outsideNetwork) {
    if (const std::optional<QString> helper = linkProgram()) {
      link.emplace(*helper);
      if (!link->usable()) link.reset();
    } else {
      SandboxNetworkLink::reportMissingHelper();
    }
  }
  QProcess process;
  const QStringList sandbox =
      sandboxArguments(request, link ? link->childDescriptors() : LinkDescriptors{});
  const std::optional<QString> scope = userScopeProgram();
  if (scope) {
    process.setProgram(*scope);
    process.setArguments(userScopeArguments(request.limits, bubblewrap, sandbox));
  } else {
    process.setProgram(bubblewrap);
    process.setArguments(sandbox);
  }
  process.setProcessEnvironment(request.environment);
  process.setStandardInputFile(QProcess::nullDevice());
  const std::function<void()> linkSetup = link ? link->childSetup() : std::function<void()>();
  QList<int> inherited;
  for (const DescriptorMount& file : request.readOnlyFiles) inherited << file.fd;
  const std::optional<quint64> addressSpace = request.addressSpaceBytes;
  const quint64 fileBytes = request.limits.fileBytes;
  process.setChildProcessModifier([linkSetup, inherited, addressSpace, fileBytes] {
    if (linkSetup) linkSetup();
    // Between fork and exec: only calls that are safe there.
    for (const int fd : inherited) ::fcntl(fd, F_SETFD, 0);
    if (addressSpace) {
      const rlimit limit{rlim_t(*addressSpace), rlim_t(*addressSpace)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (fileBytes > 0) {
      const rlimit limit{rlim_t(fileBytes), rlim_t(fileBytes)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
  });
  process.start();
  if (!process.waitForStarted(10'000)) {
    outcome.launchError = process.errorString();
    return outcome;
  }
  outcome.launched = true;
  // The limit counts from the launch, the link's set-up included.
  QElapsedTimer clock;
  clock.start();
  if (link) link->attach(request.timeLimit);
  bool outCut = false;
  bool errCut = false;
  const auto drain = [&] {
    sandboxAppendBounded(outcome.standardOutput, outCut, process.readAllStandardOutput(),
                         request.outputKeptBytes);
    sandboxAppendBounded(outcome.standardError, errCut, process.readAllStandardError());
  };
  // Without a scope the supervisor holds the run's memory itself; the process count it checks
  // always, so a run held at the count says so.
  const bool sampled = (!scope && request.limits.memoryBytes > 0) || request.limits.processes > 0;
  QStringList stores{QStringLiteral("/tmp"), QStringLiteral("/dev/shm")};
  if (QFileInfo(QStringLiteral("/run/user")).isDir()) stores << QStringLiteral("/run/user");
  if (!request.home.isEmpty() && request.home != QLatin1String("/")) stores << request.home;
  qint64 sampledAt = -NativeActionLimits::sandboxSampleInterval.count();
  while (process.state() != QProcess::NotRunning) {
    if (clock.elapsed() >= request.timeLimit.count()) {
      outcome.timedOut = true;
      break;
    }
    if (sampled &&
        clock.elapsed() - sampledAt >= NativeActionLimits::sandboxSampleInterval.count()) {
      sampledAt = clock.elapsed();
      outcome.limitExceeded =
          sandboxPastLimits(process.processId(), request.limits, !scope, stores);
      if (!outcome.limitExceeded.isEmpty()) break;
    }
    process.waitForFinished(kSandboxPollMillis);
    drain();
  }
  if (outcome.timedOut || !outcome.limitExceeded.isEmpty()) {
    killProcessTree(process.processId());
    process.kill();
    // SIGKILL cannot be refused; the wait is bounded all the same.
    process.waitForFinished(5'000);
    return outcome;
  }
  drain();
  outcome.exitCode =
      process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + SIGKILL;
  return outcome;
}

void SandboxedProcess::killProcessTree(qint64 pid) {
  const QList<qint64> collected = sandboxProcessTree(pid);
  const qint64 self = ::getpid();
  for (auto it = collected.crbegin(); it != collected.crend(); ++it) {
    if (*it != self) ::kill(static_cast<pid_t>(*it), SIGKILL);
  }
}

SandboxedProcess::TreeUsage SandboxedProcess::treeUsage(qint64 pid) {
  TreeUsage usage;
  static const quint64 pageBytes = quint64(::sysconf(_SC_PAGESIZE));
  for (const qint64 member : sandboxProcessTree(pid)) {
    QFile statm(QStringLiteral("/proc/") + QString::number(member) + QStringLiteral("/statm"));
    if (!statm.open(QIODevice::ReadOnly)) continue;
    ++usage.processes;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() > 1) usage.residentBytes += fields.at(1).toULongLong() * pageBytes;
  }
  return usage;
}

QString SandboxedProcess::truncateShellOutput(const QByteArray& bytes) {
  const QString text = strictUtf8(bytes).value_or(QString());
  const std::optional<qsizetype> cut = GraphemeCut::prefixLength(text, kSandboxOutputMaxChars);
  if (!cut) return text;
  return text.left(*cut) + QStringLiteral("\n…[输出已截断]");
}

QString SandboxedProcess::truncateToolOutput(const QByteArray& bytes) {
  const QString text = strictUtf8(bytes).value_or(QString());
  const std::optional<qsizetype> cut = GraphemeCut::prefixLength(text, kSandboxOutputMaxChars);
  if (!cut) return text;
  const qsizetype total = characterCount(text);
  return text.left(*cut) + QStringLiteral("\n…[输出已截断：共 ") + QString::number(total) +
         QStringLiteral(" 字符，超出单次回传上限 12000，已丢弃 ") +
         QString::number(total - kSandboxOutputMaxChars) +
         QStringLiteral("。请收窄读取范围重试，不要重复同一条命令]");
}
