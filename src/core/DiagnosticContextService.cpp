#include "core/DiagnosticContextService.h"

#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"

#include <QSysInfo>
#include <QUuid>

namespace {

QString storedOrNewInstallId(SettingsStore& settings) {
  const QVariant stored = settings.value(DiagnosticContextService::installIdKey);
  // A stored text is used unchanged, whatever its form.
  if (stored.isValid() && stored.metaType().id() == QMetaType::QString) return stored.toString();
  const QString made = DiagnosticContextService::newLowerCaseUuid();
  settings.setValue(DiagnosticContextService::installIdKey, made);
  return made;
}

QString textOr(const QString& value, const QString& fallback) {
  return value.isEmpty() ? fallback : value;
}

}  // namespace

DiagnosticContextService::DiagnosticContextService(SettingsStore& settings)
    : installId_(storedOrNewInstallId(settings)),
      appSessionId_(newLowerCaseUuid()),
      version_(textOr(BuildInfo::shortVersion(), QStringLiteral("0.0.0"))),
      build_(textOr(BuildInfo::buildNumber(), QStringLiteral("0"))),
      macosVersion_(QSysInfo::prettyProductName()),
      macosBuild_(QSysInfo::productVersion()),
      cpuArch_(QStringLiteral("x86_64")),
      launchId_(newLowerCaseUuid()) {}

DiagnosticContextService& DiagnosticContextService::shared() {
  return SharedInstance<DiagnosticContextService>::installedOrDefault(
      [] { return new DiagnosticContextService(SettingsStore::shared()); });
}

QString DiagnosticContextService::newLowerCaseUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString DiagnosticContextService::newDiagId() {
  const QString hex = QUuid::createUuid().toString(QUuid::Id128).toUpper();
  return QStringLiteral("d_") + hex.left(16);
}

QString DiagnosticContextService::launchId() const {
  std::lock_guard lock(mutex_);
  return launchId_;
}

void DiagnosticContextService::setLaunchId(const QString& value) {
  std::lock_guard lock(mutex_);
  launchId_ = value;
  logFields_.reset();
}

std::optional<QString> DiagnosticContextService::flowId() const {
  std::lock_guard lock(mutex_);
  return flowId_;
}

void DiagnosticContextService::setFlowId(const std::optional<QString>& value) {
  setField(flowId_, value);
}

std::optional<QString> DiagnosticContextService::operationId() const {
  std::lock_guard lock(mutex_);
  return operationId_;
}

void DiagnosticContextService::setOperationId(const std::optional<QString>& value) {
  setField(operationId_, value);
}

std::optional<QString> DiagnosticContextService::diagId() const {
  std::lock_guard lock(mutex_);
  return diagId_;
}

void DiagnosticContextService::setDiagId(const std::optional<QString>& value) {
  setField(diagId_, value);
}

std::optional<QString> DiagnosticContextService::deviceIdHash() const {
  std::lock_guard lock(mutex_);
  return deviceIdHash_;
}

void DiagnosticContextService::setDeviceIdHash(const std::optional<QString>& value) {
  setField(deviceIdHash_, value);
}

QString DiagnosticContextService::ensureDiagId() {
  std::lock_guard lock(mutex_);
  if (!diagId_) {
    diagId_ = newDiagId();
    logFields_.reset();
  }
  return *diagId_;
}

void DiagnosticContextService::setField(std::optional<QString>& field,
                                        const std::optional<QString>& value) {
  std::lock_guard lock(mutex_);
  field = value;
  logFields_.reset();
}

QMap<QString, QString> DiagnosticContextService::logFields() const {
  std::lock_guard lock(mutex_);
  if (!logFields_) {
    QMap<QString, QString> fields{
        {QStringLiteral("install_id"), installId_},
        {QStringLiteral("session_id"), appSessionId_},
        {QStringLiteral("launch_id"), launchId_},
        {QStringLiteral("version"), version_},
        {QStringLiteral("macos"), macosVersion_},
        {QStringLiteral("cpu_arch"), cpuArch_},
        {QStringLiteral("build_channel"), QStringLiteral("release")},
    };
    if (flowId_) fields.insert(QStringLiteral("flow_id"), *flowId_);
    if (operationId_) fields.insert(QStringLiteral("op_id"), *operationId_);
    if (diagId_) fields.insert(QStringLiteral("diag_id"), *diagId_);
    if (deviceIdHash_) fields.insert(QStringLiteral("device_id_hash"), *deviceIdHash_);
    logFields_ = fields;
  }
  // The copy shares the cached map's data; callers that change it detach their own copy.
  return *logFields_;
}
