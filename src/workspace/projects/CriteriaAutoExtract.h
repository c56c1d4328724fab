#pragma once

#include "workspace/projects/CriteriaExtractor.h"
#include "workspace/projects/ProjectCriteriaStore.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class CriteriaNotices;
class QThread;

// Keeps a project folder's criteria in step with its documents: decides whether a run is due
// (throttle, rest after a failure, nothing changed), withdraws the criteria of changed and
// deleted documents, absorbs changes made while a scheduled task works in the folder, starts
// the extractor for what changed (everything when forced) and records the outcome in the
// folder's `criteria_state.json`. Decisions run one at a time on the "criteria.auto" thread;
// every change is announced through CriteriaNotices.
class CriteriaAutoExtract : public QObject {
  Q_OBJECT

 public:
  using Report = CriteriaExtractor::Report;
  using Completion = std::function<void(const Report&)>;
  // Starts one extraction on the main thread; `done` is called once there.
  using Extract = std::function<void(
      const QString& folder, const std::optional<QSet<QString>>& onlyFiles, Completion done)>;
  // Whether a scheduled task works in the folder now.
  using TaskHolds = std::function<bool(const QString& folder)>;

  struct State {
    QString signature;
    QMap<QString, qint64> files;
    double lastRunAt = 0;
    QString lastSummary;
    std::optional<QString> lastError;
    qint64 lastAdded = 0;
    qint64 lastScanned = 0;

    static QString path(const QString& folder);
    // The default state when the file is missing, unreadable or lacks a key.
    static State load(const QString& folder);
    // Creates the hidden folder when needed; failures are ignored.
    static void save(const QString& folder, const State& state);
    friend bool operator==(const State&, const State&) = default;
  };
  struct StatusLine {
    QString text;
    bool isError = false;
  };

  static constexpr qint64 throttleMSecs = 45'000;
  static constexpr qint64 restMSecs = 600'000;

  CriteriaAutoExtract(Extract extract, TaskHolds holds, const Clock& clock,
                      CriteriaNotices& notices, QObject* parent = nullptr);
  ~CriteriaAutoExtract() override;

  // An unforced run (empty folder: nothing).
  void schedule(const QString& folder);
  // An unforced run that first forgets the folder's throttle.
  void trigger(const QString& folder);
  // A forced run; `done` on the main thread with the run's report. Asked for while the
  // folder's run is in flight, it gets that run's report.
  void runNow(const QString& folder, Completion done);

  // `done` on the main thread once every request made before it has been decided.
  void afterPending(std::function<void()> done);

  static std::optional<StatusLine> statusLine(const QString& folder);
  // "《a.md》变动，撤回 2 条；…（你手写和改写过的都保留）。" for the files that lost criteria.
  static QString withdrawalSentence(const QMap<QString, qint64>& counts);

 private:
  struct Run;
  void enqueue(std::function<void()> step);
  void decide(const QString& folder, bool forced, Completion done);
  void finish(const Run& run, const Report& report);

  Extract extract_;
  TaskHolds holds_;
  const Clock& clock_;
  CriteriaNotices& notices_;
  QThread* thread_;
  QObject* queue_;
  // Touched on the queue's thread only.
  QSet<QString> running_;
  QHash<QString, qint64> lastAttempt_;
  QHash<QString, QList<Completion>> waiting_;
};
