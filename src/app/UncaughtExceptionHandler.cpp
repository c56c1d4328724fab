#include "app/UncaughtExceptionHandler.h"

#include "core/AppLogger.h"
#include "core/CrashLog.h"
#include "diagnostics/IncidentRecorder.h"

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

std::atomic<IncidentRecorder*> incidentRecorder{nullptr};

struct RaisedException {
  QString name;
  QString reason;
};

RaisedException raisedException() {
  RaisedException raised;
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = -1;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    raised.name = QString::fromUtf8(status == 0 ? readable : type->name());
    std::free(readable);
  }
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      raised.reason = QString::fromUtf8(error.what());
    } catch (...) {
    }
  }
  return raised;
}

QString stackText() {
  constexpr int deepest = 128;
  void* frames[deepest];
  const int depth = backtrace(frames, deepest);
  QStringList lines;
  if (char** symbols = backtrace_symbols(frames, depth)) {
    for (int frame = 0; frame < depth; ++frame) lines << QString::fromUtf8(symbols[frame]);
    std::free(symbols);
  }
  return lines.join(QLatin1Char('\n'));
}

[[noreturn]] void recordIncidentAndExit() {
  // A second exception while recording the first ends the process the same way.
  static std::once_flag recording;
  std::call_once(recording, [] {
    const RaisedException raised = raisedException();
    const QString text = raised.name + QStringLiteral(": ") + raised.reason;
    writeUncaughtExceptionRecord(raised.name, raised.reason, stackText());
    if (IncidentRecorder* incidents = incidentRecorder.load()) {
      incidents->record(QStringLiteral("uncaught_exception"), IncidentRecorder::Severity::critical,
                        QStringLiteral("app"), QStringLiteral("uncaught_exception"), text);
      return;
    }
    AppLogger::shared().log(QStringLiteral("Incident[app]"),
                            QStringLiteral("uncaught_exception: ") + text, AppLogger::Level::error,
                            {{QStringLiteral("code"), QStringLiteral("uncaught_exception")},
                             {QStringLiteral("component"), QStringLiteral("app")},
                             {QStringLiteral("severity"), QStringLiteral("critical")}});
  });
  // No destructors: the state the exception left behind may not survive them.
  std::_Exit(1);
}

}  // namespace

namespace UncaughtExceptionHandler {

void install() {
  static std::once_flag once;
  std::call_once(once, [] { std::set_terminate(recordIncidentAndExit); });
}

void useIncidentRecorder(IncidentRecorder* incidents) {
  incidentRecorder = incidents;
}

}  // namespace UncaughtExceptionHandler
