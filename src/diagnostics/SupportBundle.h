#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class DiagnosticContextService;

// The sanitised diagnostics zip: the last 30 minutes of the app's and the local agent's logs
// (secrets masked), the incident, startup and update files of the diagnostics folder, a
// manifest of identifiers and platform facts, presence flags in place of the configuration and
// the two permission states. Packed by the system's zip into a hidden file beside the
// destination, which replaces an earlier file there only when packing succeeded.
class SupportBundle : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    DiagnosticContextService& context;
    // What the bundle may say of the configuration: only whether each is set.
    std::function<bool()> apiBaseURLSet;
    std::function<bool()> deviceIdSet;
    std::function<bool()> userUnionIdSet;
    std::function<bool()> screenRecordingGranted;
    std::function<bool()> accessibilityGranted;
    QString logFolder;
    QString zipProgram = QStringLiteral("/usr/bin/zip");
    std::function<QString()> desktopFolder;
    // A zip still running after this long has failed.
    std::chrono::milliseconds zipTimeout = std::chrono::minutes(5);
  };
  // The written archive, or the text to show the user.
  struct Outcome {
    QString path;
    QString error;
    bool ok() const { return error.isEmpty(); }
  };
  using Completion = std::function<void(const Outcome&)>;

  static constexpr qint64 windowSeconds = 1800;

  explicit SupportBundle(Environment environment, QObject* parent = nullptr);

  // Writes the archive to `destination` off the main thread; `done` runs on the main thread.
  void makeBundle(const QString& destination, Completion done);
  // The same to "velto-diag-<time>.zip" on the desktop.
  void exportBundle(Completion done);
  static QString exportName(const QDateTime& nowUtc);

  // The lines of a log kept by the time window, given each line's time (none: follows the line
  // above). `timeOf` answers seconds since 1970 or a negative number for none.
  static QStringList keptLines(const QStringList& lines, double cutoff,
                               const std::function<double(const QString&)>& timeOf);
  // A log line with its credentials masked as "***".
  static QString redactLine(QString line);
  static QString zipFailedText(int status);

 private:
  struct Snapshot;
  static Outcome build(const Snapshot& snapshot, const QString& destination);
  static Outcome pack(const QString& program, const QString& source, const QString& destination,
                      std::chrono::milliseconds timeout);

  Environment env_;
};
