#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs the agent's commands and the office tool inside bubblewrap: the system read-only, the
// home folder hidden but for the shell's start-up files and the tool folders (read-only), the
// bound folder read-write, a private /tmp, its own process namespace (so killing it ends the
// whole tree), and no session bus, display, keyring or agent sockets. Wherever they would show
// (inside a tool folder, the bound folder or outside the home folder), the app's own folders
// (its sockets among them) and the credential folders that the file actions refuse are covered
// by empty read-only ones. It has a network namespace of its own, so neither the host's
// loopback services nor abstract unix sockets (the X server's, a session bus) are reachable;
// the outside network comes through a user-mode link (slirp4netns) when that is installed, and
// without it the sandbox has no network. Stateless but for the cached probe and a note logged
// once; any thread.
namespace SandboxedProcess {

// What one bounded run came to.
struct Outcome {
  bool launched = false;
  QString launchError;  // the platform's description when it did not start
  bool timedOut = false;
  int exitCode = 0;
  QByteArray standardOutput;
  QByteArray standardError;
};

// One run: the program and its arguments as the sandbox sees them.
struct Request {
  QString program;
  QStringList arguments;
  QString workingDirectory;    // empty: the app's own
  QString boundFolder;         // canonical; read-write inside the sandbox
  QString home;                // canonical
  QStringList readOnlyExtras;  // further paths shown read-only (the office tool)
  QProcessEnvironment environment;
  std::chrono::milliseconds timeLimit{55'000};
  bool outsideNetwork = true;  // false: the network namespace stays without a link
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
// Both streams are read while it runs and kept up to a bound. A start that bubblewrap gave up
// while it set up the sandbox's loopback (before the command ran) is made again, a few times.
Outcome run(const QString& bubblewrap, const Request& request);
// The run itself, without the clean-up of what it made where login start-up files go.
Outcome runOnce(const QString& bubblewrap, const Request& request);

// SIGKILL to `pid` and its descendants (at most 501), the deepest first, never this process.
void killProcessTree(qint64 pid);

// One output stream as the agent gets it: UTF-8 (invalid bytes give the empty text), cut at
// 12000 characters with the shell's note.
QString truncateShellOutput(const QByteArray& bytes);
// The same with the office tool's note naming the total and the dropped characters.
QString truncateToolOutput(const QByteArray& bytes);

}  // namespace SandboxedProcess
