#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

// The system's crash reports of the app ("Velto-*.ips" in "DiagnosticReports" of the log
// folder), each sent once to the service as a "crash" error report with its digest: at most 5
// per launch, newest first, none older than 14 days. The names that reached the service are
// kept in the ledger "ips-uploaded.json" in the crashes folder (the newest 200).
namespace SystemCrashReports {

inline constexpr int maxReportsPerLaunch = 5;
inline constexpr int maxAgeDays = 14;
inline constexpr int ledgerCap = 200;

struct Candidate {
  QString name;
  qint64 modifiedMSecs = 0;  // the minimum when it cannot be read
};

struct Selection {
  QStringList selected;  // newest first
  int deferred = 0;      // eligible, left for a later launch
  int tooOld = 0;
  bool operator==(const Selection&) const = default;
};

// Reports already in `uploaded` are passed over uncounted; one older than the cutoff counts as
// too old (one exactly at it is eligible).
Selection select(const QList<Candidate>& candidates, const QSet<QString>& uploaded,
                 qint64 nowMSecs, int maxCount = maxReportsPerLaunch, int maxAge = maxAgeDays);

QString reportsDirectory();
QList<Candidate> list(const QString& folder);
QStringList loadLedger(const QString& file);
void saveLedger(const QString& file, QStringList names);

// What the scan touches outside itself; the app binds the folders, the sign-in and the reporter.
// `list`, `loadLedger`, `read` and `saveLedger` touch files and run off the main thread, one at a
// time in the scan's order; the others run on the main thread.
struct Operations {
  std::function<qint64()> nowMSecs;
  std::function<QList<Candidate>()> list;
  std::function<bool()> isSignedIn;
  std::function<std::optional<QByteArray>(const QString& name)> read;
  std::function<QStringList()> loadLedger;
  std::function<void(const QStringList&)> saveLedger;
  std::function<void(const QString& message, const QString& stackTrace,
                     const QMap<QString, QString>& extra, std::function<void(bool)> done)>
      send;
};

// Sends the selected reports one after another, each delivered name added to the ledger at
// once; `done` runs when the last has been answered (or when there is nothing to send). Main
// thread; the steps on it run while `owner` lives, so none runs once it is gone.
void upload(QObject* owner, Operations operations, std::function<void()> done = {});

}  // namespace SystemCrashReports
