#pragma once

#include "agent/actions/RunChanges.h"
#include "agent/server/NativeActionLimits.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs the agent's commands, the office tool and the spreadsheet reader inside bubblewrap: the
// system read-only, the home folder hidden but for the shell's start-up files and the tool
// folders (read-only), a private /tmp, its own process namespace (so killing it ends the whole
// tree), and no session bus, display, keyring or agent sockets. The bound folder is written
// through an overlay whose upper layer is a store of the app's (`RunChanges`): the run sees its
// own writes, and after it the app holds the exact set of its changes at any depth, judges each
// by what it is and lands the ordinary ones; what the user's own tools would later run waits for
// the user (`Outcome::landing`). Wherever they would show (inside a tool folder, the bound
// folder or outside the home folder), the app's own folders (its sockets and the stores among
// them) and the credential folders that the file actions refuse are covered by empty read-only
// ones. It has a network namespace of its own, so neither the host's loopback services nor
// abstract unix sockets (the X server's, a session bus) are reachable; the outside network comes
// through a user-mode link (slirp4netns) when that is installed, and without it the sandbox has
// no network. Every run is bounded as a whole (`Limits`): each of its tmpfs folders (/tmp,
// /dev/shm, /run/user, its home) has a size and /dev is read-only, each of its processes has a
// file-size limit, and where the user's systemd offers a scope whose memory limit reads back (a
// cgroup of the user's own) the run's memory and process count are the scope's; elsewhere the
// run's processes may not exceed the count at once inside its user namespace (where the kernel
// enforces that for the user) and the supervisor sums their resident memory, the memory files
// they hold and what the tmpfs folders hold every sampling interval, ending the whole run when it
// is past the limit. A run at its process count is ended and says so, with a scope too. The run
// has a user namespace of its own without capabilities, root's too, and can make no further one
// (so no mounts of its own). What the command leaves running ends with its own process, and is
// counted first (`Outcome::leftBehind`). Stateless but for the cached probes and notes logged
// once; any thread.
namespace SandboxedProcess {

// What one bounded run came to.
struct Outcome {
  bool launched = false;
  QString launchError;  // the platform's description when it did not start
  bool timedOut = false;
  // The limit the run went past, when the supervisor ended it for that; empty otherwise.
  QString limitExceeded;
  int exitCode = 0;
  // The processes the command left running when its own process ended (bubblewrap's init still
  // had them); the sandbox ended them with it.
  int leftBehind = 0;
  QByteArray standardOutput;
  QByteArray standardError;
  // How the run's changes to the bound folder landed, and what of them waits for the user.
  RunChanges::Landing landing;
};

// An open file of this process shown read-only at `destination` inside the sandbox, after every
// other mount (so no cover hides it). The file is the one the descriptor holds, whatever its
// name is by then.
struct DescriptorMount {
  int fd = -1;
  QString destination;
};

// What one run may take as a whole.
struct Limits {
  quint64 memoryBytes = 0;     // all its processes (resident) and its tmpfs folders together
  int processes = 0;           // processes at once, bubblewrap's own two not counted
  quint64 fileBytes = 0;       // the largest file any of its processes may write
  quint64 temporaryBytes = 0;  // the size of each of its tmpfs folders (/tmp, /dev/shm, …)
};
// The limits of a shell command's and of the office tool's runs.
Limits commandLimits();

// One run: the program and its arguments as the sandbox sees them.
struct Request {
  QString program;
  QStringList arguments;
  QString workingDirectory;  // empty: the app's own
  QString boundFolder;       // canonical; written through the overlay inside the sandbox
  QString owner;             // the conversation the run belongs to (what its runs made)
  // The overlay's layers (`run` makes them in a store of its own); without them the bound folder
  // shows read-only.
  QString upperFolder;
  QString workFolder;
  QString home;                // canonical
  QStringList readOnlyExtras;  // further paths shown read-only (the office tool)
  bool showHomeTools = true;   // false: of the home folder only `readOnlyExtras` show
  QList<DescriptorMount> readOnlyFiles;
  std::optional<quint64> addressSpaceBytes;  // RLIMIT_AS of each of its processes
  Limits limits = commandLimits();
  QProcessEnvironment environment;
  std::chrono::milliseconds timeLimit{55'000};
  bool outsideNetwork = true;  // false: the network namespace stays without a link
  // Bytes kept of the standard output; what comes past them is dropped.
  qsizetype outputKeptBytes = NativeActionLimits::sandboxStreamKeptBytes;
};

// The descriptors (of this process, inherited by bubblewrap) through which `run` gives the
// sandbox its user-mode link; -1 where there is none.
struct LinkDescriptors {
  int info = -1;      // bubblewrap writes its JSON with the sandbox's "child-pid" here
  int block = -1;     // the sandbox waits on this until the link is up
  int resolver = -1;  // the text of /etc/resolv.conf inside, when the host's must be replaced
};

// The bubblewrap program, or none when it is missing or cannot make its namespaces here. The
// probe runs once per process.
std::optional<QString> sandboxProgram();
// The user-mode network helper (slirp4netns on the PATH), or none. Looked up on every call.
std::optional<QString> linkProgram();
// Whether `program` (systemd-run) starts a scope here whose memory limit is really applied:
// read back from inside a probe's scope (its cgroup's `memory.max`).
bool userScopeHoldsMemory(const QString& program);
// systemd-run when the user's systemd makes a scope with a memory limit here
// (`userScopeHoldsMemory`), or none. The probe runs once per process.
std::optional<QString> userScopeProgram();
// The arguments that start `program` with `arguments` in a new scope of the user's systemd
// with the run's memory and process limits.
QStringList userScopeArguments(const Limits& limits, const QString& program,
                               const QStringList& arguments);
// The arguments that put `request` into the sandbox, ending with the program and its arguments.
// Reads which of the app's and the credential folders exist, to cover those that would show.
QStringList sandboxArguments(const Request& request, const LinkDescriptors& link = {});
// The resolver configuration for a sandbox with the user-mode link: the host's text with its
// loopback name servers (which are not reachable from the sandbox, 127.0.0.53 of
// systemd-resolved for example) replaced by the link's forwarder 10.0.2.3, which is added when
// there is no name server at all. None when the host's text can stay.
std::optional<QByteArray> linkResolverConfig(const QByteArray& host);

// The app's environment without credentials (a name holding KEY, SECRET, TOKEN, PASSWORD,
// PASSWD or CREDENTIAL) and without the session bus, display, keyring and agent sockets.
QProcessEnvironment filteredEnvironment();

// Runs `request` sandboxed until it exits or its limit passes; then the process tree is killed.
// The bound folder's changes are judged and landed after it (`Outcome::landing`); the run is
// refused when no store for them can be made.
// Both streams are read while it runs and kept up to a bound. A start that bubblewrap gave up
// while it set up the sandbox's loopback (before the command ran) is made again, a few times.
Outcome run(const QString& bubblewrap, const Request& request);
// One start, without those attempts.
Outcome runOnce(const QString& bubblewrap, const Request& request);

// SIGKILL to `pid` and its descendants (at most 501), the deepest first, never this process.
void killProcessTree(qint64 pid);

// `pid` and its descendants now, with their resident memory summed, read from /proc.
struct TreeUsage {
  int processes = 0;
  quint64 residentBytes = 0;
  // What the memory files (memfd_create) they hold open or mapped keep, each file once: pages
  // written to such a file are in no process's resident set until a mapping touches them.
  quint64 memoryFileBytes = 0;
};
TreeUsage treeUsage(qint64 pid);

// One output stream as the agent gets it: UTF-8 (invalid bytes give the empty text), cut at
// 12000 characters with the shell's note.
QString truncateShellOutput(const QByteArray& bytes);
// The same with the office tool's note naming the total and the dropped characters.
QString truncateToolOutput(const QByteArray& bytes);

}  // namespace SandboxedProcess
