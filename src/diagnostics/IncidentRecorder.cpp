#include "diagnostics/IncidentRecorder.h"

#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace {

constexpr std::array<const char*, 4> kSeverityNames = {"info", "warn", "error", "critical"};

QString severityName(IncidentRecorder::Severity severity) {
  return QString::fromLatin1(kSeverityNames[size_t(severity)]);
}

void makeFolderOf(const QString& file) {
  QDir().mkpath(QFileInfo(file).absolutePath());
}

}  // namespace

QJsonObject IncidentRecorder::Event::toJson() const {
  QJsonObject dimensionObject;
  for (auto it = dimensions.cbegin(); it != dimensions.cend(); ++it)
    dimensionObject.insert(it.key(), it.value());
  QJsonObject object{
      {QStringLiteral("event_name"), eventName},
      {QStringLiteral("severity"), severityName(severity)},
      {QStringLiteral("occurred_at"), occurredAt},
      {QStringLiteral("launch_id"), launchId},
      {QStringLiteral("component"), component},
      {QStringLiteral("code"), code},
      {QStringLiteral("message"), message},
      {QStringLiteral("dimensions"), dimensionObject},
  };
  const auto optional = [&object](const char* key, const std::optional<QString>& value) {
    if (value) object.insert(QString::fromLatin1(key), *value);
  };
  optional("app_session_id", appSessionId);
  optional("diag_id", diagId);
  optional("flow_id", flowId);
  optional("operation_id", operationId);
  return object;
}

std::optional<IncidentRecorder::Event> IncidentRecorder::Event::fromJson(
    const QJsonObject& object) {
  Event event;
  const auto text = [&object](const char* key, QString& into) {
    const QJsonValue value = object.value(QString::fromLatin1(key));
    if (!value.isString()) return false;
    into = value.toString();
    return true;
  };
  QString severity;
  if (!text("event_name", event.eventName) || !text("severity", severity) ||
      !text("launch_id", event.launchId) || !text("component", event.component) ||
      !text("code", event.code) || !text("message", event.message))
    return std::nullopt;
  const qsizetype severityIndex =
      std::find(kSeverityNames.begin(), kSeverityNames.end(), severity.toLatin1()) -
      kSeverityNames.begin();
  if (severity.isEmpty() || severityIndex >= qsizetype(kSeverityNames.size())) return std::nullopt;
  event.severity = Severity(severityIndex);
  const QJsonValue occurredAt = object.value(QStringLiteral("occurred_at"));
  constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
  event.occurredAt = occurredAt.toInteger(notWhole);
  if (!occurredAt.isDouble() || event.occurredAt == notWhole) return std::nullopt;
  const QJsonValue dimensions = object.value(QStringLiteral("dimensions"));
  if (!dimensions.isObject()) return std::nullopt;
  const QJsonObject dimensionObject = dimensions.toObject();
  for (auto it = dimensionObject.begin(); it != dimensionObject.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    event.dimensions.insert(it.key(), it.value().toString());
  }
  const auto optional = [&object](const char* key, std::optional<QString>& into) {
    const QJsonValue value = object.value(QString::fromLatin1(key));
    if (value.isUndefined()) return true;
    if (!value.isString()) return false;
    into = value.toString();
    return true;
  };
  if (!optional("app_session_id", event.appSessionId) || !optional("diag_id", event.diagId) ||
      !optional("flow_id", event.flowId) || !optional("operation_id", event.operationId))
    return std::nullopt;
  return event;
}

IncidentRecorder::IncidentRecorder(QString file, DiagnosticContextService& context,
                                   AppLogger& logger, const Clock& clock)
    : file_(std::move(file)), context_(context), logger_(logger), clock_(clock) {
  makeFolderOf(file_);
  QFile stored(file_);
  if (!stored.open(QIODevice::ReadOnly)) return;
  const QJsonDocument document = QJsonDocument::fromJson(stored.readAll());
  if (!document.isArray()) return;
  QList<Event> loaded;
  for (const QJsonValue& value : document.array()) {
    const std::optional<Event> event =
        value.isObject() ? Event::fromJson(value.toObject()) : std::nullopt;
    if (!event) return;  // one unreadable record drops the whole list
    loaded.append(*event);
  }
  const std::lock_guard guard(lock_);
  events_ = std::move(loaded);
}

QString IncidentRecorder::defaultFile() {
  return Paths::logDirectory() + QStringLiteral("/diagnostics/recent-incidents.json");
}

void IncidentRecorder::record(const QString& eventName, Severity severity, const QString& component,
                              const QString& code, const QString& message,
                              const QMap<QString, QString>& dimensions) {
  recordAt(clock_.nowSecsSinceEpoch(), eventName, severity, component, code, message, dimensions);
}

void IncidentRecorder::take(const LaunchIncidents::Entry& entry) {
  recordAt(entry.occurredAt, entry.eventName, entry.severity, entry.component, entry.code,
           entry.message, entry.dimensions);
}

void IncidentRecorder::recordAt(qint64 occurredAt, const QString& eventName, Severity severity,
                                const QString& component, const QString& code,
                                const QString& message, const QMap<QString, QString>& dimensions) {
  Event event{
      .eventName = eventName,
      .severity = severity,
      .occurredAt = occurredAt,
      .launchId = context_.launchId(),
      .component = component,
      .code = code,
      .message = message,
      .dimensions = dimensions,
      .appSessionId = context_.appSessionId(),
      .diagId = context_.diagId(),
      .flowId = context_.flowId(),
      .operationId = context_.operationId(),
  };
  {
    const std::lock_guard guard(lock_);
    events_.append(event);
    if (events_.size() > maxEvents) events_.remove(0, events_.size() - maxEvents);
  }
  persist();
  if (severity != Severity::error && severity != Severity::critical) return;
  // In the log line the context's values win over dimensions of the same name.
  QMap<QString, QString> extra = dimensions;
  const QMap<QString, QString> context = context_.logFields();
  for (auto it = context.cbegin(); it != context.cend(); ++it) extra.insert(it.key(), it.value());
  logger_.log(QStringLiteral("Incident[") + component + QLatin1Char(']'),
              eventName + QStringLiteral(": ") + message, AppLogger::Level::error, extra);
}

QList<IncidentRecorder::Event> IncidentRecorder::recent(int count) const {
  const std::lock_guard guard(lock_);
  return events_.mid(std::max<qsizetype>(0, events_.size() - std::max(count, 0)));
}

void IncidentRecorder::persist() {
  QList<Event> snapshot;
  {
    const std::lock_guard guard(lock_);
    snapshot = events_;
  }
  QJsonArray array;
  for (const Event& event : snapshot) array.append(event.toJson());
  makeFolderOf(file_);
  writeFileAtomically(file_, QJsonDocument(array).toJson(QJsonDocument::Indented));
}
