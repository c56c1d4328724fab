#include "core/UncaughtExceptionHook.h"

#include "core/CrashLog.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>

namespace {

std::terminate_handler previousHandler = nullptr;
std::atomic<bool> installed{false};

QString currentExceptionName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return {};
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
  std::free(demangled);
  return name;
}

QString currentExceptionReason(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return {};
  }
}

QString currentStack() {
  void* frames[128];
  const int count = backtrace(frames, 128);
  char** symbols = backtrace_symbols(frames, count);
  if (!symbols) return {};
  QStringList lines;
  for (int i = 0; i < count; ++i) lines.append(QString::fromUtf8(symbols[i]));
  std::free(symbols);
  return lines.join(QLatin1Char('\n'));
}

[[noreturn]] void recordThenTerminate() {
  if (const std::exception_ptr exception = std::current_exception()) {
    writeUncaughtExceptionRecord(currentExceptionName(), currentExceptionReason(exception),
                                 currentStack());
  }
  if (previousHandler) previousHandler();
  std::abort();
}

}  // namespace

bool UncaughtExceptionHook::install() {
  static std::once_flag once;
  bool installedNow = false;
  std::call_once(once, [&] {
    previousHandler = std::set_terminate(recordThenTerminate);
    installed = true;
    installedNow = true;
  });
  return installedNow;
}

bool UncaughtExceptionHook::isInstalled() {
  return installed;
}
