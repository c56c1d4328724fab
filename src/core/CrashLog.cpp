#include "core/CrashLog.h"

#include <QFile>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Read from the terminate handler and, later, from signal handlers: a lock-free atomic.
std::atomic<int> crashLogDescriptor{-1};

}  // namespace

bool CrashLog::open(const QString& path) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int previous = crashLogDescriptor.exchange(fd);
  if (previous >= 0) ::close(previous);
  return fd >= 0;
}

int CrashLog::descriptor() {
  return crashLogDescriptor.load();
}

void writeUncaughtExceptionRecord(const QString& name, const QString& reason,
                                  const QString& stack) {
  const int fd = crashLogDescriptor.load();
  if (fd < 0) return;
  const QByteArray record =
      (QStringLiteral("\n=== UNCAUGHT NSEXCEPTION ===\n") + name + QStringLiteral(": ") + reason +
       QLatin1Char('\n') + stack + QLatin1Char('\n'))
          .toUtf8();
  [[maybe_unused]] const ssize_t written = ::write(fd, record.constData(), size_t(record.size()));
  ::fsync(fd);
}
