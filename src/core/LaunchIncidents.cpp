#include "core/LaunchIncidents.h"

#include "platform/Clock.h"

LaunchIncidents::LaunchIncidents(const Clock& clock)
    : PortRegistry::Entry("launch.incidents"), clock_(clock) {}

void LaunchIncidents::record(const QString& eventName, Severity severity, const QString& component,
                             const QString& code, const QString& message,
                             const QMap<QString, QString>& dimensions) {
  Entry entry{
      eventName, severity, component, code, message, dimensions, clock_.nowSecsSinceEpoch()};
  std::shared_ptr<Log> log;
  {
    const std::lock_guard guard(lock_);
    log = log_;
    if (!log) {
      if (waiting_.size() < keptAtMost) waiting_.append(std::move(entry));
      return;
    }
  }
  log->take(entry);
}

void LaunchIncidents::bind(std::shared_ptr<Log> log) {
  QList<Entry> handed;
  {
    const std::lock_guard guard(lock_);
    log_ = log;
    if (log) handed = std::exchange(waiting_, {});
  }
  for (const Entry& entry : handed) log->take(entry);
}

bool LaunchIncidents::isBound() const {
  const std::lock_guard guard(lock_);
  return log_ != nullptr;
}

QList<LaunchIncidents::Entry> LaunchIncidents::waiting() const {
  const std::lock_guard guard(lock_);
  return waiting_;
}
