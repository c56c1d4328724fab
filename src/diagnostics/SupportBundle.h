#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class DiagnosticContextService;

// The sanitised diagnostics zip: the last 30 minutes of the app's and the local agent's logs
// (secrets masked), the incident, startup and update files of the diagnostics folder, a
// manifest of identifiers and platform facts, presence flags in place of the configuration and
// the two permission states. Packed in process (libzip) into a hidden 0600 file beside the
// destination, which replaces an earlier file there only when it was written whole.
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
    std::function<QString()> desktopFolder;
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
  // Whether the entry name `entry` (no folder) is the temporary an export writes before its
  // rename: a crash in between leaves it in the user's folder.
  static bool isExportTemporary(const QByteArray& entry);

  // The lines of a log kept by the time window, given each line's time (none: follows the line
  // above). `timeOf` answers seconds since 1970 or a negative number for none.
  static QStringList keptLines(const QStringList& lines, double cutoff,
                               const std::function<double(const QString&)>& timeOf);
  // A log line with its credentials, codes, personal numbers and other users' home folders
  // masked as "***", and the user's own `home` written "~"; read as a person reads it, in every
  // spelling (full-width forms, percent-encoding, entities, escapes, brackets as quotes).
  static QString redactLine(const QString& line, const QString& home);
  // The lines of a text log the same way, a key block masked from its begin marker's line to
  // its end marker's.
  static QStringList redactLines(const QStringList& lines, const QString& home);

 private:
  struct Snapshot;
  static Outcome build(const Snapshot& snapshot, const QString& destination);
  static Outcome pack(const QList<std::pair<QString, QByteArray>>& members,
                      const QString& destination);

  Environment env_;
};
