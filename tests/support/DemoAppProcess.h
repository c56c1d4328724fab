#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

// The Velto program and velto-demo-service, each in its own process, with the program in a
// temporary HOME on a private session bus and driven through the hook that the test build
// compiles in. The end-to-end test and the demo benchmark share it.
class DemoAppProcess {
 public:
  DemoAppProcess();
  ~DemoAppProcess();

  // The folder the demo's newest conversation is bound to (README.md inside).
  QString folder() const { return folder_; }
  // The program's HOME: its settings under config/, its logs under state/.
  QString home() const { return home_.path(); }

  // Starts the service and the program; `extraEnvironment` goes to the program and
  // `serviceArguments` to the service. Empty when all went well, the reason otherwise.
  // The service keeps the conversations made in the app in the program's HOME, so a second
  // start after `stop` is a relaunch over the same profile.
  QString start(const QString& program, const QString& serviceProgram,
                const QStringList& extraEnvironment = {}, const QStringList& serviceArguments = {});
  void stop();
  // Whether the program ended by itself within `timeout`.
  bool waitForExit(std::chrono::milliseconds timeout);
  // The program's exit code once it has ended, as the bus launcher passes it on: 128 and the
  // signal's number when a signal ended it.
  std::optional<int> exitCode() const;

  // One request to the hook, and the commands built on it.
  QJsonObject ask(const QJsonObject& request);
  bool waitShown(const QString& name, std::chrono::milliseconds timeout);
  // Until no fade or glide runs in the window of the widget `name` (for a shot of it).
  bool waitSettled(const QString& name, std::chrono::milliseconds timeout);
  bool click(const QString& name, double x = 0.5);
  bool type(const QString& name, const QString& text);
  bool key(const QString& name, const QString& key);
  // Turns the mouse wheel over the widget by `steps` notches, positive toward the top; true
  // once its top is in view.
  bool scroll(const QString& name, int steps);
  QString text(const QString& name);
  // Asks for the text every `every` (as often as the event loop turns by default): each question
  // walks the widget's accessible text in the program, which a measurement should not pay for
  // many times a second.
  bool waitText(const QString& name, const QString& part, std::chrono::milliseconds timeout,
                std::chrono::milliseconds every = std::chrono::milliseconds(0));
  // A PNG of the window of the widget named `name` (the active window without one).
  bool grab(const QString& path, const QString& name = {});
  // The program's own process id (under the session bus's launcher).
  std::optional<qint64> programPid();

  // Signs in by phone with the demo code and takes the first team; false if a step failed.
  bool signIn();

 private:
  QTemporaryDir home_;
  QString folder_;
  QProcess service_;
  QProcess app_;
  QLocalSocket socket_;
  qint64 asked_ = 0;
};

// The process's proportional set size in KiB, from /proc/<pid>/smaps_rollup.
std::optional<long long> processPssKiB(qint64 pid);
// The process's user and system CPU time in milliseconds, from /proc/<pid>/stat.
std::optional<long long> processCpuMs(qint64 pid);
