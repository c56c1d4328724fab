#pragma once

#include <QString>

// The crash log of the current run: one descriptor for the process, -1 until
// crash capture opens the log. Only the part the logger's exception hook needs is here; crash
// capture (subsystem 39) opens the log at start-up.
class CrashLog {
 public:
  // Opens `path` write-only, created and truncated, mode 0644, as this run's crash log (a log
  // opened before is closed); false, leaving no log open, when it cannot be opened.
  static bool open(const QString& path);
  // The descriptor of this run's crash log, or -1.
  static int descriptor();
};

// Appends "\n=== UNCAUGHT NSEXCEPTION ===\n" + name + ": " + reason + "\n" + stack + "\n" to
// the crash log of the current run with one write and flushes it to disk; does nothing when
// no crash log is open. Write errors are ignored.
void writeUncaughtExceptionRecord(const QString& name, const QString& reason, const QString& stack);
