#pragma once

#include <QString>

// The crash log of the current run: one descriptor for the process, -1 until
// crash capture opens the log. Only the part the logger's exception hook needs is here; crash
// capture (src/diagnostics) names the log at start-up and writes signal records through it.
class CrashLog {
 public:
  // Names `path` as this run's crash log (a log named before is closed); the file itself is made
  // by the first record only, so a run that does not crash leaves none. False, naming none, when
  // its folder cannot take it.
  static bool open(const QString& path);
  // The descriptor of this run's crash log once a record made it, or -1.
  static int descriptor();
  // The descriptor a record writes to, making the log now when it is named but not made yet; -1
  // when none is named. Safe in a signal handler: lock-free atomics and open() only.
  static int descriptorForRecord();
};

// Appends "\n=== UNCAUGHT NSEXCEPTION ===\n" + name + ": " + reason + "\n" + stack + "\n" to
// the crash log of the current run (made here on the first record) with one write and flushes
// it to disk; does nothing when no crash log is named. Write errors are ignored.
void writeUncaughtExceptionRecord(const QString& name, const QString& reason, const QString& stack);
