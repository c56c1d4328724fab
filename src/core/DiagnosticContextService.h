#pragma once

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

class SettingsStore;

// The identifiers and platform facts that tie together everything the app reports about
// itself: every log line, incident, error report, crash log and support bundle.
// Fixed fields are set at creation; the settable ones may be read and written from any thread
// (a lock guards them, so no reader sees a half-written value).
class DiagnosticContextService {
 public:
  // Reads (or makes and stores) "diag.install_id" in `settings`.
  explicit DiagnosticContextService(SettingsStore& settings);
  DiagnosticContextService(const DiagnosticContextService&) = delete;
  DiagnosticContextService& operator=(const DiagnosticContextService&) = delete;

  // The app's context, made by the app at start-up. Elsewhere (tests, tools) one on the shared
  // settings store is made on first use, from any thread: the logger stands on it.
  static DiagnosticContextService& shared();

  static inline const QString installIdKey = QStringLiteral("diag.install_id");

  QString installId() const { return installId_; }
  QString appSessionId() const { return appSessionId_; }
  QString version() const { return version_; }
  QString build() const { return build_; }
  // On Linux: the distribution's human-readable name and version (QSysInfo::prettyProductName).
  QString macosVersion() const { return macosVersion_; }
  // On Linux: the distribution's version number (QSysInfo::productVersion).
  QString macosBuild() const { return macosBuild_; }
  QString cpuArch() const { return cpuArch_; }
  bool isRosetta() const { return false; }

  QString launchId() const;
  void setLaunchId(const QString& value);
  std::optional<QString> flowId() const;
  void setFlowId(const std::optional<QString>& value);
  std::optional<QString> operationId() const;
  void setOperationId(const std::optional<QString>& value);
  std::optional<QString> diagId() const;
  void setDiagId(const std::optional<QString>& value);
  std::optional<QString> deviceIdHash() const;
  void setDeviceIdHash(const std::optional<QString>& value);

  // diagId on first need: the stored one, else a new one of the "d_" form, stored; two callers
  // racing get one value.
  QString ensureDiagId();

  // The context for log lines: install_id, session_id, launch_id, version, macos, cpu_arch,
  // build_channel ("release"), plus flow_id, op_id, diag_id and device_id_hash when set.
  QMap<QString, QString> logFields() const;

  // A new random UUID in its 36-character form, lower case.
  static QString newLowerCaseUuid();
  // "d_" + the first 16 characters of a new UUID's upper-case text without hyphens.
  static QString newDiagId();

 private:
  void setField(std::optional<QString>& field, const std::optional<QString>& value);

  const QString installId_;
  const QString appSessionId_;
  const QString version_;
  const QString build_;
  const QString macosVersion_;
  const QString macosBuild_;
  const QString cpuArch_;

  mutable std::mutex mutex_;
  QString launchId_;
  std::optional<QString> flowId_;
  std::optional<QString> operationId_;
  std::optional<QString> diagId_;
  std::optional<QString> deviceIdHash_;
  // logFields() is asked for on every log line; the map is rebuilt only after a write.
  mutable std::optional<QMap<QString, QString>> logFields_;
};
