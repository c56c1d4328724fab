// A small program for the crash-capture tests: it installs crash capture with the crash log of
// the launch id given (in the crashes folder of its HOME) and dies as told: "segv" (a bad
// write), "abrt" (an exception record, then abort()), "overflow" (a stack overflow) or
// "early-segv" (a bad write before stack traces are prepared).
#include "core/CrashCapture.h"
#include "core/CrashLog.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdlib>

namespace {

// Never set: a way out the compiler cannot rule out, so it takes the descent for meant.
volatile bool stopDescending = false;

// Deep enough to pass any stack limit; the array keeps each frame from being folded away.
int recurseForever(int depth) {
  volatile char frame[512];
  frame[depth % 512] = char(depth);
  if (stopDescending) return frame[0];
  return recurseForever(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const QByteArray mode(argv[2]);
  CrashCapture::install(
      CrashCapture::crashLogPath(QString::fromLatin1(argv[1])),
      mode == "early-segv" ? CrashCapture::StackTraces::later : CrashCapture::StackTraces::now);
  if (mode == "early-segv") std::raise(SIGSEGV);
  if (mode == "segv") std::raise(SIGSEGV);
  if (mode == "abrt") {
    writeUncaughtExceptionRecord(QStringLiteral("std::runtime_error"), QStringLiteral("boom"),
                                 QStringLiteral("frame"));
    std::abort();
  }
  if (mode == "overflow") return recurseForever(0);
  return 0;
}
