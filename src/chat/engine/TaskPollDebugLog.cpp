#include "chat/engine/TaskPollDebugLog.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TaskPollDebugLog::TaskPollDebugLog(const QString& logFolder, const Clock& clock, qint64 sizeLimit)
    : path_(QDir(logFolder).filePath(QStringLiteral("task_poll_debug.log"))),
      clock_(clock),
      sizeLimit_(sizeLimit) {}

void TaskPollDebugLog::append(const QString& message) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMSecsSinceEpoch());
  const QByteArray line = (QStringLiteral("[") + now.toString(QStringLiteral("HH:mm:ss")) +
                           QStringLiteral("] ") + message + QLatin1Char('\n'))
                              .toUtf8();
  std::lock_guard guard(lock_);
  QDir().mkpath(QFileInfo(path_).path());
  // The lines hold the users' task inputs: the file is the user's alone, like `app.log`, and an
  // older file made with the default mode is narrowed too.
  const int fd = ::open(QFile::encodeName(path_).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  QFile file;
  if (::fchmod(fd, 0600) != 0 ||
      !file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return;
  }
  if (file.write(line) != line.size()) return;
  const qint64 size = file.size();
  file.close();
  trimIfAbove(size);
}

void TaskPollDebugLog::trimIfAbove(qint64 size) {
  if (size <= sizeLimit_) return;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArrayList lines = file.readAll().split('\n');
  file.close();
  lines.removeAll(QByteArray());
  const QByteArrayList kept = lines.mid(lines.size() / 2);
  writeFileAtomically(path_, kept.join('\n') + '\n',
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner, /*syncToDisk=*/false);
}
