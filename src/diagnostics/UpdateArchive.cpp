#include "diagnostics/UpdateArchive.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace UpdateArchive {

namespace {

void stop(QProcess& unzip) {
  unzip.kill();
  unzip.waitForFinished(5000);
}

}  // namespace

Read stream(const QString& unzipProgram, const QString& archive, const QString& member,
            qint64 limit, std::chrono::milliseconds timeout,
            const std::function<bool(const QByteArray&)>& sink) {
  Read read;
  QProcess unzip;
  unzip.setStandardErrorFile(QProcess::nullDevice());
  // Member names are plain (no option dash first, no wildcard), so unzip takes them as they are.
  unzip.start(unzipProgram, {QStringLiteral("-p"), archive, member});
  const QDeadlineTimer deadline(timeout);
  if (!unzip.waitForStarted(int(timeout.count()))) {
    read.detail = unzip.errorString();
    return read;
  }
  for (;;) {
    const bool ended = unzip.state() == QProcess::NotRunning;
    const QByteArray chunk = unzip.readAllStandardOutput();
    if (!chunk.isEmpty()) {
      read.bytes += chunk.size();
      if (read.bytes > limit) {
        stop(unzip);
        read.outcome = Outcome::tooLarge;
        return read;
      }
      if (!sink(chunk)) {
        stop(unzip);
        read.detail = QStringLiteral("write");
        return read;
      }
    }
    if (ended) break;
    if (deadline.hasExpired()) {
      stop(unzip);
      read.outcome = Outcome::timedOut;
      return read;
    }
    unzip.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  }
  if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
    read.detail = QString::number(unzip.exitCode());
    return read;
  }
  read.outcome = Outcome::ok;
  return read;
}

}  // namespace UpdateArchive
