#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class DiagnosticContextService;
class QJsonArray;
class QNetworkRequest;

// The app's one logger and its upload. Each call writes one JSON line
// to `app.log` and `viewer.log` in the log folder before it returns, from any thread, under one
// lock. The upload cycle moves `app.log` aside as `uploading.log` and sends it in batches of
// 100 lines with `?action=client_log` on the logger's own upload thread. A batch the service
// refuses for good is dropped (after halving it down to single lines on a 413) and the count
// logged once; lines that could not be sent now go back, byte for byte, in front of `app.log`.
class AppLogger {
 public:
  using Extra = QMap<QString, QString>;
  // The level of a line; the logger alone spells it in the line ("debug", "info", "warn",
  // "error").
  enum class Level { debug, info, warn, error };

  // What became of one batch.
  enum class BatchOutcome {
    delivered,  // a 2xx reply, or nothing to send
    tooLarge,   // 413: sent again in halves
    refused,    // any other 4xx but 401, 408 and 429: the service would refuse it again
    notSent,    // no reply, a 401, 408, 429, 3xx or 5xx: the lines go back for a later cycle
  };

  // What the upload needs of the layers above the core; the app wires it at start-up. Every
  // function is called on the upload thread and must be safe there; a missing one counts as
  // "none" (empty text, no token, no headers).
  struct UploadEnvironment {
    std::function<QString()> apiBaseURL;
    std::function<QString()> deviceId;  // empty when there is none
    std::function<bool()> hasDeviceToken;
    std::function<void(QNetworkRequest&)> applyCommonHeaders;
  };
  // The signed-in user's union id; called on the upload thread, so it must read a copy kept
  // under a lock, never wait for the main thread (flushOnExit blocks it).
  using UnionIdProvider = std::function<std::optional<QString>()>;

  static constexpr int uploadIntervalSeconds = 30;
  static constexpr int batchSize = 100;
  static constexpr int uploadTimeoutMSecs = 15'000;
  static constexpr int flushWaitMSecs = 5'000;
  static constexpr qint64 appLogTrimSize = 1'048'576;
  static constexpr qint64 viewerLogTrimSize = 262'144;
  static constexpr int viewerLinesKept = 200;

  // A logger on `logDirectory` (created with its parents; a failure is ignored). Starts no
  // timer and no cycle: startUploads() does that. The upload thread starts with the first
  // trigger once a QCoreApplication exists; triggers before that are remembered and started by
  // the first line logged after it exists. A cycle asked for while the environment names no
  // base URL (apiBaseURL missing) waits and starts when setUploadEnvironment gives one.
  AppLogger(const QString& logDirectory, const Clock& clock, UploadEnvironment environment,
            DiagnosticContextService& context);
  // Stops the upload thread; a send in flight is cut off and its lines written back.
  ~AppLogger();
  AppLogger(const AppLogger&) = delete;
  AppLogger& operator=(const AppLogger&) = delete;

  // The app's logger, made by the app at start-up. Elsewhere (tests, tools) one is made on
  // first use on Paths::logDirectory(), the system clock and the shared diagnostic context,
  // with uploads started and an environment that sends nothing until setUploadEnvironment.
  static AppLogger& shared();

  // level: info, warn or error; debug is written as info. An error line starts an upload cycle
  // without waiting for it.
  void log(const QString& tag, const QString& message, Level level = Level::info,
           const Extra& extra = {});
  // A line at level "debug" with the diagnostic context only; starts no upload.
  void debug(const QString& tag, const QString& message);
  // The writer behind both: builds the line and appends it to both files, trimming them.
  void writeLine(Level level, const QString& tag, const QString& message, const Extra& extra);

  QString logFile() const;
  QString uploadingFile() const;
  QString viewerFile() const;
  // The lines not yet delivered, oldest first: uploading.log then app.log, read under the lock,
  // so that a running cycle's move or write-back is never seen half done.
  QByteArray undeliveredLines() const;

  void setUploadEnvironment(UploadEnvironment environment);
  void setUnionIdProvider(UnionIdProvider provider);

  // The launch cycle and the 30-second timer: at launch the lines of the last run go first.
  void startUploads();
  // Stops the upload thread for good: a send in flight is cut off and its lines written back,
  // no later trigger starts a cycle. Lines are still written.
  void stopUploads();
  // Starts the repeating 30-second upload timer on the upload thread.
  void startUploadTimer();
  // Starts one upload cycle on the upload thread without waiting; `done` runs there when it
  // ends. While another cycle runs, which this one then leaves alone, `done` runs at once on
  // the calling thread.
  void uploadPending(std::function<void()> done = {});
  // Sends one batch from the logger's network thread and blocks the calling thread until the
  // answer comes (at most 16 s). On the main thread, which never blocks, it sends nothing and
  // gives notSent.
  BatchOutcome sendBatch(const QJsonArray& batch);
  // At termination, on the main thread: stops the timer and later triggers, runs a last cycle
  // and waits for it at most `waitMSecs`. A cycle caught sending has its send cut off and its
  // lines written back; the last cycle then sends nothing. Returns false when the wait ran out
  // before the last cycle ended; that cycle then goes on until its reply or the logger's end.
  bool flushOnExit(int waitMSecs = flushWaitMSecs);
  bool isUploading() const;

  // Installs, once per process, the terminate handler that writes an uncaught exception into
  // the crash log of the current run before the previous handler runs.
  void installExceptionProvenance();

 private:
  struct Impl;
  void runUploadCycle();
  void startDeferredUploads();
  std::unique_ptr<Impl> d;
};
