#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// Every launch's crash log ("crash-<launch id>.log" in the app-data folder's "crashes"): a fatal
// signal or an uncaught exception is written into it as it happens, and a later launch sends it
// to the service as an error report once it is signed in (at its start or at its sign-in). The
// launch installs it before the login window shows, so a crash there is reported too. Linux: the
// handler runs on an alternate stack made at install, so a stack overflow is recorded too.
namespace CrashCapture {

inline constexpr int keptCrashLogs = 10;

// The crashes folder in the app-data folder, made (with its parents) each time it is asked.
QString crashesDirectory();
QString crashLogPath(const QString& launchId);

// Prepares what the signal handler uses (its buffers, an alternate stack), names `crashLog` as
// this run's log (made by its first record) and sends SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP
// and SIGFPE to the handler: it writes "\n=== NATIVE SIGNAL CRASH ===\nsignal=<n>\n" and the
// stack, flushes, and raises the signal again with the default action. Main thread; the handlers
// are installed once per process. `later` leaves backtrace's first use (half a millisecond) to
// prepareStackTraces: a crash before it is recorded without its stack.
enum class StackTraces { now, later };
void install(const QString& crashLog, StackTraces stackTraces = StackTraces::now);
void prepareStackTraces();
// The log `install` named last; empty before it ran.
QString installedLog();

// One crash log of an earlier launch; `modifiedMSecs` is the minimum when it cannot be read.
struct LogFile {
  QString name;
  qint64 modifiedMSecs = 0;
};
// The names of all but the `keep` newest logs by modification time.
QStringList logsToPrune(QList<LogFile> logs, int keep);

// Sends one report (message, stack trace, extra fields); `done` hears whether it was delivered.
using Send = std::function<void(const QString& message, const QString& stackTrace,
                                const QMap<QString, QString>& extra,
                                std::function<void(bool delivered)> done)>;

// The crash logs of earlier launches in `folder` ("crash-*.log"; other files are left alone):
// all but the ten newest are deleted; when signed in, each left is sent and deleted once
// delivered; one that is empty, unreadable or not UTF-8 is deleted unsent. An undelivered log
// stays for the next signed-in launch. Run before this launch names its own log, and again at
// a sign-in later in the launch, which leaves this launch's own log alone.
void reportPreviousCrashLogs(const QString& folder, bool signedIn, const Send& send);

}  // namespace CrashCapture
