#include "support/LineProcess.h"

#include "support/TestEnvironment.h"

#include <sys/prctl.h>

#include <csignal>

LineProcess::~LineProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(2000);
}

bool LineProcess::start(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment) {
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_.start(program, arguments);
  return process_.waitForStarted();
}

void LineProcess::send(const QString& line) {
  process_.write((line + QLatin1Char('\n')).toUtf8());
}

std::optional<QString> LineProcess::ask(const QString& line, const QString& prefix) {
  send(line);
  return next(prefix);
}

std::optional<QString> LineProcess::next(const QString& prefix, std::chrono::milliseconds timeout) {
  std::optional<QString> found;
  waitUntil(
      [&] {
        readLines();
        for (qsizetype i = 0; i < lines_.size() && !found; ++i) {
          if (taken_.at(i) || !lines_.at(i).startsWith(prefix)) continue;
          taken_[i] = true;
          found = lines_.at(i);
        }
        return found || process_.state() == QProcess::NotRunning;
      },
      timeout);
  return found;
}

QStringList LineProcess::lines() {
  readLines();
  return lines_;
}

bool LineProcess::finish(std::chrono::milliseconds timeout) {
  process_.closeWriteChannel();
  // A child that ended already counts as finished, though waitForFinished says otherwise.
  const bool ended =
      process_.state() == QProcess::NotRunning || process_.waitForFinished(int(timeout.count()));
  readLines();
  if (ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
    return true;
  qWarning("%s ended badly: %s, status %d, code %d", qUtf8Printable(process_.program()),
           ended ? "finished" : "still running", int(process_.exitStatus()), process_.exitCode());
  return false;
}

void LineProcess::readLines() {
  partial_.append(process_.readAllStandardOutput());
  qsizetype end = 0;
  while ((end = partial_.indexOf('\n')) >= 0) {
    lines_.append(QString::fromUtf8(partial_.left(end)));
    taken_.append(false);
    partial_.remove(0, end + 1);
  }
}
