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

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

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
// While bubblewrap is held the command's end is seen by looking, not by its exit: more often.
constexpr int kSandboxHeldPollMillis = 10;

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

// The arguments that give a run a user namespace of its own, with no capabilities and no further
// user namespace inside it.
QStringList sandboxOwnUserNamespace() {
  return {QStringLiteral("--unshare-user"), QStringLiteral("--disable-userns"),
          QStringLiteral("--cap-drop"), QStringLiteral("ALL")};
}

// Whether runs get `sandboxOwnUserNamespace`: bubblewrap 0.10 and newer can, where the kernel
// lets it make a user namespace (not from a chroot, as a package check's fresh root is). Decided
// by the start-up probe.
std::atomic<bool>& sandboxUsesOwnUserNamespace() {
  static std::atomic<bool> uses{true};
  return uses;
}

bool sandboxProbe(const QString& bubblewrap, const QStringList& namespaces) {
  for (int attempt = 1;; ++attempt) {
    QProcess probe;
    probe.setProgram(bubblewrap);
    probe.setArguments(QStringList{QStringLiteral("--ro-bind"), QStringLiteral("/"),
                                   QStringLiteral("/")} +
                       namespaces +
                       QStringList{QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-net"),
                                   QStringLiteral("--die-with-parent"), QStringLiteral("--proc"),
                                   QStringLiteral("/proc"), QStringLiteral("--dev"),
                                   QStringLiteral("/dev"), QStringLiteral("/bin/true")});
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

// A memory file as the kernel knows it: its device and inode.
using SandboxFileKey = std::pair<quint64, quint64>;

// What a file keeps in memory: its allocated blocks (one grown by truncation alone holds none).
quint64 sandboxAllocatedBytes(const struct stat& info) {
  return quint64(info.st_blocks) * 512;
}

// Adds to `bytes` what the memory files (memfd_create) of `member` hold, each file once across
// the tree (`seen`): those it has open, then those that only a shared mapping holds. A mapped
// file is sized through its map_files entry where that may be read (root may), else by the part
// of it that is mapped.
void sandboxAddMemoryFiles(qint64 member, std::set<SandboxFileKey>& seen, quint64& bytes) {
  const QByteArray proc = QByteArrayLiteral("/proc/") + QByteArray::number(member);
  if (DIR* descriptors = ::opendir((proc + "/fd").constData())) {
    while (const dirent* entry = ::readdir(descriptors)) {
      if (entry->d_name[0] == '.') continue;
      const QByteArray link = proc + "/fd/" + entry->d_name;
      // Only the start of the target matters: "/memfd:<name> (deleted)".
      char target[16];
      const ssize_t length = ::readlink(link.constData(), target, sizeof target);
      struct stat info {};
      if (length < 7 || std::memcmp(target, "/memfd:", 7) != 0 ||
          ::stat(link.constData(), &info) != 0)
        continue;
      if (seen.insert({quint64(info.st_dev), quint64(info.st_ino)}).second)
        bytes += sandboxAllocatedBytes(info);
    }
    ::closedir(descriptors);
  }
  QFile maps(QString::fromLatin1(proc + "/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    // start-end perms offset major:minor inode path
    if (!line.contains(" /memfd:")) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6) continue;
    const QList<QByteArray> range = fields.at(0).split('-');
    const QList<QByteArray> device = fields.at(3).split(':');
    if (range.size() != 2 || device.size() != 2) continue;
    const SandboxFileKey key{
        quint64(::makedev(device.at(0).toUInt(nullptr, 16), device.at(1).toUInt(nullptr, 16))),
        fields.at(4).toULongLong()};
    if (!seen.insert(key).second) continue;
    struct stat info {};
    if (::stat((proc + "/map_files/" + fields.at(0)).constData(), &info) == 0)
      bytes += sandboxAllocatedBytes(info);
    else
      bytes += range.at(1).toULongLong(nullptr, 16) - range.at(0).toULongLong(nullptr, 16);
  }
}

// bubblewrap ends its sandbox as soon as the command's own process ends: its init tells the
// outer process the status, and the outer process's exit takes the init, and every process still
// in the sandbox, with it. To learn what the command left running, the supervisor stops the outer
// process before the command starts (its work is done by then: it only waits for the init's word)
// and lets it go on once the command has ended and what is left is counted.

// The state letter of `pid` ('R', 'S', 'T', 'Z', …); none when it is gone.
std::optional<char> sandboxProcessState(qint64 pid) {
  QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0 || close + 2 >= line.size()) return std::nullopt;
  return line.at(close + 2);
}

bool sandboxAlive(qint64 pid) {
  const std::optional<char> state = sandboxProcessState(pid);
  return state && *state != 'Z' && *state != 'X';
}

// The children of `pid`, zombies among them.
QList<qint64> sandboxChildren(qint64 pid) {
  const QString id = QString::number(pid);
  QFile file(QStringLiteral("/proc/") + id + QStringLiteral("/task/") + id +
             QStringLiteral("/children"));
  QList<qint64> children;
  if (!file.open(QIODevice::ReadOnly)) return children;
  for (const QByteArray& child : file.readAll().split(' '))
    if (!child.trimmed().isEmpty()) children << child.trimmed().toLongLong();
  return children;
}

// The descriptors of `pid` that are anonymous inodes of `kind` ("[eventfd]", "[signalfd]").
QByteArrayList sandboxAnonymousDescriptors(qint64 pid, const QByteArray& kind) {
  QByteArrayList found;
  const QByteArray folder = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/fd";
  DIR* descriptors = ::opendir(folder.constData());
  if (!descriptors) return found;
  const QByteArray wanted = QByteArrayLiteral("anon_inode:") + kind;
  while (const dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    const ssize_t length =
        ::readlink((folder + '/' + entry->d_name).constData(), target, sizeof target);
    if (length > 0 && QByteArray(target, length) == wanted) found << QByteArray(entry->d_name);
  }
  ::closedir(descriptors);
  return found;
}

// Stops bubblewrap's outer process `pid` once it only watches its sandbox: it runs `bubblewrap`
// and has made the signal descriptor it waits on, which it makes after it let the sandbox go on.
// Called while the sandbox waits on its hold (the command has not started), so what the stopped
// process would do next, seeing the command end, waits until the supervisor lets it go on. False,
// and nothing stopped, when the process ended first, runs neither bubblewrap nor the scope's
// program (`scope`), or `limit` passed.
bool sandboxStopWhenWatching(qint64 pid, const QString& bubblewrap,
                             const std::optional<QString>& scope, std::chrono::milliseconds limit) {
  const QString sandbox = QFileInfo(bubblewrap).canonicalFilePath();
  const QString starter = scope ? QFileInfo(*scope).canonicalFilePath() : QString();
  const QString exe = QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/exe");
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < limit.count() && sandboxAlive(pid)) {
    const QString program = QFileInfo(exe).symLinkTarget();
    if (program == sandbox) {
      if (!sandboxAnonymousDescriptors(pid, "[signalfd]").isEmpty())
        return ::kill(pid_t(pid), SIGSTOP) == 0;
    } else if (program.isEmpty() || program != starter) {
      return false;
    }
    ::usleep(1'000);
  }
  return false;
}

// Whether the command of a sandbox whose outer process `pid` is stopped has ended: the init has
// told the outer process its status (the count of the outer process's one event descriptor is
// set), or no process of the sandbox is left alive.
bool sandboxCommandEnded(qint64 pid) {
  const QByteArray proc = QByteArrayLiteral("/proc/") + QByteArray::number(pid);
  for (const QByteArray& descriptor : sandboxAnonymousDescriptors(pid, "[eventfd]")) {
    QFile info(QString::fromLatin1(proc + "/fdinfo/" + descriptor));
    if (!info.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : info.readAll().split('\n')) {
      if (!line.startsWith("eventfd-count:")) continue;
      if (line.mid(14).trimmed().toULongLong(nullptr, 16) != 0) return true;
    }
  }
  const QList<qint64> children = sandboxChildren(pid);
  return std::none_of(children.cbegin(), children.cend(), sandboxAlive);
}

// The processes alive in a stopped sandbox beside bubblewrap's own two: what the command left
// running when it ended.
int sandboxLeftBehind(qint64 pid) {
  const QList<qint64> tree = sandboxProcessTree(pid);
  const QList<qint64> own = QList<qint64>{pid} + sandboxChildren(pid);
  return int(std::count_if(tree.cbegin(), tree.cend(), [&own](qint64 member) {
    return !own.contains(member) && sandboxAlive(member);
  }));
}

// The hold that a sandbox without the network link waits on before its command, as it waits on
// the link's otherwise: bubblewrap's block descriptor, beside the report descriptor it needs with
// it (not read). The sandbox goes on once its end reads the end of the pipe; nothing is written,
// since a sandbox that is gone would turn a write into SIGPIPE.
class SandboxHold {
 public:
  SandboxHold() = default;
  SandboxHold(const SandboxHold&) = delete;
  SandboxHold& operator=(const SandboxHold&) = delete;
  ~SandboxHold() {
    for (int* pair : {info_, block_})
      for (int end : {0, 1}) close(pair[end]);
  }

  bool open() { return ::pipe2(info_, O_CLOEXEC) == 0 && ::pipe2(block_, O_CLOEXEC) == 0; }
  bool usable() const { return info_[1] >= 0 && block_[0] >= 0; }
  SandboxedProcess::LinkDescriptors descriptors() const {
    return usable() ? SandboxedProcess::LinkDescriptors{.info = info_[1], .block = block_[0]}
                    : SandboxedProcess::LinkDescriptors{};
  }
  // The ends bubblewrap inherits.
  QList<int> childEnds() const { return usable() ? QList<int>{info_[1], block_[0]} : QList<int>{}; }
  void release() {
    close(info_[1]);
    close(block_[0]);
    close(block_[1]);
  }

 private:
  static void close(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
  }
  int info_[2] = {-1, -1};
  int block_[2] = {-1, -1};
};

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
// counts only where `memory` is set: the resident memory of the run's processes, the memory files
// they hold and what its tmpfs `stores` hold. At the process limit the run is ended: its next
// process could not start, and a run that waits for one would only end at its time limit.
QString sandboxPastLimits(qint64 pid, const SandboxedProcess::Limits& limits, bool memory,
                          const QStringList& stores) {
  const SandboxedProcess::TreeUsage usage = SandboxedProcess::treeUsage(pid);
  if (memory && limits.memoryBytes > 0 &&
      usage.residentBytes + usage.memoryFileBytes + sandboxStoredBytes(pid, stores) >
          limits.memoryBytes)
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
    if (found.isEmpty()) return;
    if (sandboxProbe(found, sandboxOwnUserNamespace())) {
      program = found;
    } else if (sandboxProbe(found, {})) {
      // Without it a run may still make namespaces and mounts of its own inside the sandbox.
      sandboxUsesOwnUserNamespace() = false;
      program = found;
      AppLogger::shared().log(QStringLiteral("NativeAPI"),
                              QStringLiteral("⚠️ bubblewrap 不能给沙箱单独的用户命名空间（版本低于 "
                                             "0.10，或在 chroot 里），沙箱里的命令仍可建自己的命名空间"));
    }
  });
  return program;
}

QStringList SandboxedProcess::sandboxArguments(const Request& request,
                                               const LinkDescriptors& link) {
  const QString home = request.home;
  // A user namespace of its own, with no capabilities in it (root keeps all of its own without
  // --cap-drop, and could mount over what is hidden or remount the system writable), and no
  // further user namespace inside it, so no command makes mounts of its own either.
  QStringList args{
      QStringLiteral("--die-with-parent"),
      QStringLiteral("--unshare-pid"),
      QStringLiteral("--unshare-ipc"),
      QStringLiteral("--unshare-net"),
      QStringLiteral("--new-session"),
  };
  if (sandboxUsesOwnUserNamespace()) args << sandboxOwnUserNamespace();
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
    // The run writes the bound folder through an overlay, so its changes are the upper layer,
    // judged whole before they land; without a store for them the folder is read-only.
    if (!request.upperFolder.isEmpty() && !request.workFolder.isEmpty()) {
      args << QStringLiteral("--overlay-src") << request.boundFolder << QStringLiteral("--overlay")
           << request.upperFolder << request.workFolder << request.boundFolder;
      const QString real = sandboxRealPath(request.boundFolder);
      if (!real.isEmpty()) mounts.append({request.boundFolder, real});
    } else {
      showHost(request.boundFolder, QStringLiteral("--ro-bind"));
    }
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
  // A run with a bound folder writes it through a store of the app's, whose upper layer is then
  // the run's whole change set: judged and landed after the run, also when it ended midway.
  Request layered = request;
  std::optional<RunChanges::Store> store;
  if (!request.boundFolder.isEmpty()) {
    QString failure;
    store = RunChanges::create(request.boundFolder, request.owner, &failure);
    if (!store) {
      Outcome refused;
      refused.launchError = failure;
      return refused;
    }
    layered.upperFolder = store->upper();
    layered.workFolder = store->work();
  }
  Outcome outcome = runOnce(bubblewrap, layered);
  for (int attempt = 1;
       attempt < kSandboxStartAttempts && outcome.launched && !outcome.timedOut &&
       sandboxLoopbackRefused(outcome.exitCode, outcome.standardOutput, outcome.standardError);
       ++attempt) {
    sandboxPauseBeforeAttempt(attempt);
    outcome = runOnce(bubblewrap, layered);
  }
  if (store) outcome.landing = RunChanges::land(*store);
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
  // Without the link the sandbox waits on a hold of its own, so that bubblewrap's outer process
  // can be stopped before the command starts (`sandboxStopWhenWatching`).
  SandboxHold hold;
  if (!link) hold.open();
  QProcess process;
  const QStringList sandbox =
      sandboxArguments(request, link ? link->childDescriptors() : hold.descriptors());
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
  inherited << hold.childEnds();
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
  // Stopped, bubblewrap keeps the sandbox after the command's own process ended, until what that
  // left running is counted.
  bool held = (link || hold.usable()) &&
              sandboxStopWhenWatching(process.processId(), bubblewrap, scope, request.timeLimit);
  if (link) link->attach(request.timeLimit);
  hold.release();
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
    if (held && sandboxCommandEnded(process.processId())) {
      outcome.leftBehind = sandboxLeftBehind(process.processId());
      ::kill(pid_t(process.processId()), SIGCONT);
      held = false;
    }
    if (sampled &&
        clock.elapsed() - sampledAt >= NativeActionLimits::sandboxSampleInterval.count()) {
      sampledAt = clock.elapsed();
      outcome.limitExceeded =
          sandboxPastLimits(process.processId(), request.limits, !scope, stores);
      if (!outcome.limitExceeded.isEmpty()) break;
    }
    process.waitForFinished(held ? kSandboxHeldPollMillis : kSandboxPollMillis);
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
  std::set<SandboxFileKey> memoryFiles;
  for (const qint64 member : sandboxProcessTree(pid)) {
    QFile statm(QStringLiteral("/proc/") + QString::number(member) + QStringLiteral("/statm"));
    if (!statm.open(QIODevice::ReadOnly)) continue;
    ++usage.processes;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() > 1) usage.residentBytes += fields.at(1).toULongLong() * pageBytes;
    sandboxAddMemoryFiles(member, memoryFiles, usage.memoryFileBytes);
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
