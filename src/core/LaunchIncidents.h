#pragma once

#include "core/PortRegistry.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

class Clock;

// The incident log's door for the launch. The log itself lives with diagnostics in the signed-in
// program, which loads only at the first use of the login window; what the launch records before
// then waits here in memory (the first `keptAtMost` entries), each with its own moment, and is
// handed to the log, oldest first, when the signed-in program binds it. From then on entries pass
// straight through. Any thread.
class LaunchIncidents : public PortRegistry::Entry {
 public:
  enum class Severity { info, warn, error, critical };

  struct Entry {
    QString eventName;
    Severity severity = Severity::info;
    QString component;
    QString code;
    QString message;
    QMap<QString, QString> dimensions;
    qint64 occurredAt = 0;  // whole seconds since 1970 (UTC)
  };

  // Where entries go once the incident log exists.
  class Log {
   public:
    virtual ~Log() = default;
    virtual void take(const Entry& entry) = 0;
  };

  static constexpr int keptAtMost = 64;

  explicit LaunchIncidents(const Clock& clock);

  void record(const QString& eventName, Severity severity, const QString& component,
              const QString& code, const QString& message,
              const QMap<QString, QString>& dimensions = {});
  // Hands the waiting entries to `log` and passes later ones on; none: entries wait again.
  void bind(std::shared_ptr<Log> log);
  bool isBound() const override;
  // The entries waiting for the log, oldest first.
  QList<Entry> waiting() const;

 private:
  const Clock& clock_;
  mutable std::mutex lock_;
  std::shared_ptr<Log> log_;
  QList<Entry> waiting_;
};
