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
// whole tree), and no session bus, display, keyring or agent sockets. Stateless but for the
// cached probe; any thread.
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
};

// The bubblewrap program, or none when it is missing or cannot make its namespaces here. The
// probe runs once per process.
std::optional<QString> sandboxProgram();
// The arguments that put `request` into the sandbox, ending with the program and its arguments.
QStringList sandboxArguments(const Request& request);

// The app's environment without credentials (a name holding KEY, SECRET, TOKEN, PASSWORD,
// PASSWD or CREDENTIAL) and without the session bus, display, keyring and agent sockets.
QProcessEnvironment filteredEnvironment();

// Runs `request` sandboxed until it exits or its limit passes; then the process tree is killed.
// Both streams are read while it runs and kept up to a bound.
Outcome run(const QString& bubblewrap, const Request& request);

// SIGKILL to `pid` and its descendants (at most 501), the deepest first, never this process.
void killProcessTree(qint64 pid);

// One output stream as the agent gets it: UTF-8 (invalid bytes give the empty text), cut at
// 12000 characters with the shell's note.
QString truncateShellOutput(const QByteArray& bytes);
// The same with the office tool's note naming the total and the dropped characters.
QString truncateToolOutput(const QByteArray& bytes);

}  // namespace SandboxedProcess
