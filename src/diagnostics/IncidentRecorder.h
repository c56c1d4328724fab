#pragma once

#include "core/LaunchIncidents.h"

#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

class AppLogger;
class Clock;
class DiagnosticContextService;
class QJsonObject;

// The newest 100 incidents (a crash, an update step, a missing permission, ...) in memory and in
// "recent-incidents.json", each with the diagnostic context's identifiers of its moment, for the
// settings screens and the support bundle. Error and critical ones are also logged, tagged
// "Incident[<component>]". It takes the launch's entries, recorded before it existed, at their
// own moments. Callable from any thread.
class IncidentRecorder : public LaunchIncidents::Log {
 public:
  using Severity = LaunchIncidents::Severity;

  struct Event {
    QString eventName;
    Severity severity = Severity::info;
    qint64 occurredAt = 0;  // whole seconds since 1970 (UTC)
    QString launchId;
    QString component;
    QString code;
    QString message;
    QMap<QString, QString> dimensions;
    std::optional<QString> appSessionId;
    std::optional<QString> diagId;
    std::optional<QString> flowId;
    std::optional<QString> operationId;

    QJsonObject toJson() const;
    // None when a required key is missing or the severity is none of the four.
    static std::optional<Event> fromJson(const QJsonObject& object);
    bool operator==(const Event&) const = default;
  };

  static constexpr int maxEvents = 100;

  // Loads `file` (a list that cannot be read whole is dropped silently). `file`'s folder is
  // made, with its parents, before each read and write.
  IncidentRecorder(QString file, DiagnosticContextService& context, AppLogger& logger,
                   const Clock& clock);

  // "diagnostics/recent-incidents.json" in the log folder.
  static QString defaultFile();

  void record(const QString& eventName, Severity severity, const QString& component,
              const QString& code, const QString& message,
              const QMap<QString, QString>& dimensions = {});
  // The newest `count` incidents, oldest first.
  QList<Event> recent(int count) const;

  void take(const LaunchIncidents::Entry& entry) override;

 private:
  void recordAt(qint64 occurredAt, const QString& eventName, Severity severity,
                const QString& component, const QString& code, const QString& message,
                const QMap<QString, QString>& dimensions);
  void persist();

  QString file_;
  DiagnosticContextService& context_;
  AppLogger& logger_;
  const Clock& clock_;
  mutable std::mutex lock_;
  QList<Event> events_;
};
