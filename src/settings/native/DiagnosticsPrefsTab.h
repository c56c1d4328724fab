#pragma once

#include "diagnostics/IncidentRecorder.h"

#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class DiagnosticContextService;
class DiagnosticUpload;
class PermissionProbes;
class QLabel;
class QVBoxLayout;
class SupportBundle;
class ThemeManager;

// The diagnostics section: whether the service answers and the agent's two permissions are
// granted, the diagnostic ID of this run, export and one-click upload of the support bundle,
// the log folder, and the newest serious incidents. Only view state lives here; the bundle,
// the upload, the incident log and the probes belong to the diagnostics area.
class DiagnosticsPrefsTab : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    AppState& state;
    ThemeManager& theme;
    DiagnosticContextService& context;
    IncidentRecorder& incidents;
    const PermissionProbes& permissions;
    SupportBundle& bundle;
    DiagnosticUpload& upload;
    QString logFolder;
  };

  // How many of the newest incidents are looked at, and how many serious ones are listed.
  static constexpr int incidentWindow = 40;
  static constexpr int incidentRows = 5;

  explicit DiagnosticsPrefsTab(Environment environment, QWidget* parent = nullptr);

  // The row title of an incident: its own words for the known ones, else the event name's
  // words capitalised ("update_check_failed" reads "Update Check Failed").
  static QString incidentTitle(const QString& eventName);
  // The error and critical incidents among the newest `incidentWindow`, newest first.
  static QList<IncidentRecorder::Event> seriousIncidents(const IncidentRecorder& incidents);

  void refresh();
  void startExport();
  void startUpload();
  void copyDiagnosticID() const;
  // Opens the log folder in the file manager; where nothing opens it, shows its path.
  void openLogFolder();

  QString diagId() const { return diagId_; }
  bool isExporting() const { return exporting_; }
  bool isUploading() const { return uploading_; }
  std::optional<QString> exportError() const { return exportError_; }
  std::optional<QString> exportedPath() const { return exportedPath_; }
  std::optional<QString> uploadLogId() const { return uploadLogId_; }
  const QList<IncidentRecorder::Event>& recentIncidents() const { return incidents_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* healthCard();
  QWidget* idCard();
  QWidget* actionsCard();
  QWidget* incidentsCard();
  QWidget* card(QLayout* content);
  QWidget* statusRow(const QString& label, std::function<bool()> ok, QWidget* trailing);
  void render();
  void renderIncidents();

  Environment env_;
  QString diagId_;
  bool exporting_ = false;
  bool uploading_ = false;
  std::optional<QString> exportError_;
  std::optional<QString> exportedPath_;
  std::optional<QString> uploadStatus_;
  std::optional<QString> uploadLogId_;
  QList<IncidentRecorder::Event> incidents_;
  bool screenRecordingGranted_ = false;
  bool accessibilityGranted_ = false;
  // Redraws what follows the state above.
  QList<std::function<void()>> renderers_;
  QWidget* incidentsCard_ = nullptr;
  QVBoxLayout* incidentList_ = nullptr;
};
