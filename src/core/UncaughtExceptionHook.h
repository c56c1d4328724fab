#pragma once

// The Linux counterpart of the logger's exception hook: a std::terminate handler
// that writes the exception in flight (type name, what(), stack) into the crash log of the
// current run with writeUncaughtExceptionRecord and then runs the handler it replaced.
struct UncaughtExceptionHook {
  // Installs the handler once per process; true only for the call that installed it.
  static bool install();
  static bool isInstalled();
};
