#include "core/CrashLog.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Read from the terminate handler and, later, from signal handlers: lock-free atomics, and the
// path encoded beforehand, since nothing may be allocated there.
std::atomic<int> crashLogDescriptor{-1};
std::atomic<bool> crashLogNamed{false};
char crashLogPath[PATH_MAX];

// The crash log's descriptor, made on first use; -1 when none is named or it cannot be made.
int openedCrashLog() {
  const int current = crashLogDescriptor.load();
  if (current >= 0 || !crashLogNamed.load()) return current;
  // The user's alone, and made here or not at all: whatever stands at its name (a link, a file
  // made first) is left as it is.
  const int fd =
      ::open(crashLogPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int expected = -1;
  if (crashLogDescriptor.compare_exchange_strong(expected, fd)) return fd;
  // Another thread crashing at the same time made it first.
  ::close(fd);
  return expected;
}

}  // namespace

bool CrashLog::open(const QString& path) {
  crashLogNamed = false;
  const int previous = crashLogDescriptor.exchange(-1);
  if (previous >= 0) ::close(previous);
  const QByteArray encoded = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  if (encoded.isEmpty() || encoded.size() >= qsizetype(sizeof crashLogPath) ||
      ::access(folder.constData(), W_OK | X_OK) != 0)
    return false;
  std::memcpy(crashLogPath, encoded.constData(), size_t(encoded.size()) + 1);
  crashLogNamed = true;
  return true;
}

int CrashLog::descriptor() {
  return crashLogDescriptor.load();
}

int CrashLog::descriptorForRecord() {
  return openedCrashLog();
}

void writeUncaughtExceptionRecord(const QString& name, const QString& reason,
                                  const QString& stack) {
  const int fd = CrashLog::descriptorForRecord();
  if (fd < 0) return;
  const QByteArray record =
      (QStringLiteral("\n=== UNCAUGHT NSEXCEPTION ===\n") + name + QStringLiteral(": ") + reason +
       QLatin1Char('\n') + stack + QLatin1Char('\n'))
          .toUtf8();
  [[maybe_unused]] const ssize_t written = ::write(fd, record.constData(), size_t(record.size()));
  ::fsync(fd);
}
