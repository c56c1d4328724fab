#include "core/CrashCapture.h"

#include "core/CrashLog.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

namespace CrashCapture {

namespace {

// Everything the handler touches is made before it is installed: it allocates nothing.
constexpr int kFrames = 128;
const char kBanner[] = "\n=== NATIVE SIGNAL CRASH ===\nsignal=";
const char kNewline[] = "\n";
char signalDigits[24];
void* frameAddresses[kFrames];
// Large enough for backtrace's unwinding of a deep stack after an overflow.
constexpr size_t kAlternateStackSize = 256 * 1024;
alignas(16) char alternateStack[kAlternateStackSize];

// Set once backtrace's first use is behind us; before that the handler writes no stack, since
// that first use may allocate.
std::atomic<bool> stackTracesReady{false};

constexpr std::array<int, 6> kFatalSignals = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE};

void writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written <= 0) return;
    bytes += written;
    length -= size_t(written);
  }
}

void handleFatalSignal(int signalNumber) {
  const int fd = CrashLog::descriptorForRecord();
  if (fd >= 0) {
    writeAll(fd, kBanner, std::strlen(kBanner));
    // The number by hand, from the buffer's end backwards.
    char* end = signalDigits + sizeof signalDigits;
    char* digit = end;
    long long value = signalNumber;
    const bool negative = value < 0;
    if (negative) value = -value;
    do {
      *--digit = char('0' + value % 10);
      value /= 10;
    } while (value > 0 && digit > signalDigits + 1);
    if (negative) *--digit = '-';
    writeAll(fd, digit, size_t(end - digit));
    writeAll(fd, kNewline, std::strlen(kNewline));
    if (stackTracesReady.load(std::memory_order_acquire)) {
      const int depth = ::backtrace(frameAddresses, kFrames);
      ::backtrace_symbols_fd(frameAddresses, depth, fd);
    }
    ::fsync(fd);
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// Named on the main thread only; the handler never reads it.
QString& installedLogPath() {
  static QString path;
  return path;
}

}  // namespace

QString crashesDirectory() {
  // Private from the first launch on, the app's data folder above it too.
  const QString data = Paths::appSupportDirectory();
  const QString folder = data + QStringLiteral("/crashes");
  Paths::ensurePrivateDirectory(data);
  Paths::ensurePrivateDirectory(folder);
  return folder;
}

QString crashLogPath(const QString& launchId) {
  return crashesDirectory() + QStringLiteral("/crash-") + launchId + QStringLiteral(".log");
}

void prepareStackTraces() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    // backtrace() loads its unwinder on first use, which may allocate: done here, not in a crash.
    ::backtrace(frameAddresses, kFrames);
    std::memset(frameAddresses, 0, sizeof frameAddresses);
    stackTracesReady.store(true, std::memory_order_release);
  });
}

void install(const QString& crashLog, StackTraces stackTraces) {
  if (stackTraces == StackTraces::now) prepareStackTraces();
  static std::once_flag handlersInstalled;
  std::call_once(handlersInstalled, [] {
    std::memset(signalDigits, 0, sizeof signalDigits);
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
  });
  CrashLog::open(crashLog);
  installedLogPath() = crashLog;
  static std::once_flag signalsInstalled;
  std::call_once(signalsInstalled, [] {
    for (const int signalNumber : kFatalSignals) {
      struct sigaction action {};
      action.sa_handler = handleFatalSignal;
      action.sa_flags = SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(signalNumber, &action, nullptr);
    }
  });
}

QString installedLog() {
  return installedLogPath();
}

QStringList logsToPrune(QList<LogFile> logs, int keep) {
  if (logs.size() <= keep) return {};
  std::stable_sort(logs.begin(), logs.end(), [](const LogFile& a, const LogFile& b) {
    return a.modifiedMSecs < b.modifiedMSecs;
  });
  QStringList names;
  for (qsizetype i = 0; i < logs.size() - keep; ++i) names.append(logs.at(i).name);
  return names;
}

void reportPreviousCrashLogs(const QString& folder, bool signedIn, const Send& send) {
  const QDir dir(folder);
  QList<LogFile> logs;
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
    if (!entry.fileName().startsWith(QLatin1String("crash-")) ||
        entry.suffix() != QLatin1String("log"))
      continue;
    const QDateTime modified = entry.lastModified();
    logs.append({entry.fileName(), modified.isValid() ? modified.toMSecsSinceEpoch()
                                                      : std::numeric_limits<qint64>::min()});
  }
  const QStringList pruned = logsToPrune(logs, keptCrashLogs);
  for (const QString& name : pruned) QFile::remove(dir.filePath(name));
  if (!signedIn || !send) return;
  // Sent again at a sign-in later in the launch: this launch's own log is not an earlier one.
  const QString own = QFileInfo(installedLogPath()).fileName();
  for (const LogFile& log : logs) {
    if (pruned.contains(log.name) || log.name == own) continue;
    const QString path = dir.filePath(log.name);
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (bytes.isEmpty() || decoder.hasError()) {
      QFile::remove(path);
      continue;
    }
    send(QStringLiteral("native crash recovered on next launch"), text,
         {{QStringLiteral("source"), QStringLiteral("crash_reporter")},
          {QStringLiteral("crash_file"), log.name}},
         [path](bool delivered) {
           if (delivered) QFile::remove(path);
         });
  }
}

}  // namespace CrashCapture
