#include "core/AppLogger.h"

#include "platform/AtomicFile.h"

#include "core/DiagnosticContextService.h"
#include "core/LogLineWriter.h"
#include "core/ServiceURL.h"
#include "core/UncaughtExceptionHook.h"
#include "core/WaitOnWorker.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// Outside the anonymous namespace: AppLogger::Impl holds two of these.
namespace logging {

// One of the two files every line goes to. The descriptor stays open between lines and the
// size is counted in memory: a path lookup per line would cost as much as the write. The
// logger closes the descriptor itself whenever it moves or rewrites the file; a file moved or
// deleted from outside is noticed by looking the path up again every 64 lines or 100 ms,
// whichever comes first, and a new file is then created in its place.
struct LogFile {
  static constexpr int linesBetweenChecks = 64;
  static constexpr std::chrono::milliseconds timeBetweenChecks{100};

  QString path;
  QByteArray nativePath;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  qint64 size = 0;
  int linesSinceCheck = 0;
  std::chrono::steady_clock::time_point checkedAt;

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Whether the descriptor is still the file at `path` (as of the last look-up).
  bool isCurrent() {
    if (fd < 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (++linesSinceCheck < linesBetweenChecks && now - checkedAt < timeBetweenChecks) return true;
    linesSinceCheck = 0;
    checkedAt = now;
    struct stat st {};
    if (::stat(nativePath.constData(), &st) != 0 || st.st_dev != device || st.st_ino != inode)
      return false;
    size = st.st_size;
    return true;
  }

  // Opens the file for appending, creating it when there is none and never truncating it.
  bool open() {
    close();
    fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      close();
      return false;
    }
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    linesSinceCheck = 0;
    checkedAt = std::chrono::steady_clock::now();
    return true;
  }

  // Appends `bytes`; returns the file's size afterwards, or -1 when the line was not written.
  qint64 append(const QByteArray& bytes) {
    if (!isCurrent() && !open()) return -1;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, data, size_t(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left -= n;
      size += n;
    }
    return left == 0 ? size : -1;
  }
};

}  // namespace logging

namespace {

using logging::LogFile;

// The non-empty lines of `bytes`, split at line feeds, as raw bytes.
QList<QByteArrayView> nonEmptyLines(QByteArrayView bytes) {
  QList<QByteArrayView> lines;
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    if (end > start) lines.append(bytes.sliced(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Lines [from, to) joined by line feeds with a final line feed.
QByteArray joinLines(const QList<QByteArrayView>& lines, qsizetype from, qsizetype to) {
  qsizetype size = 0;
  for (qsizetype i = from; i < to; ++i) size += lines[i].size() + 1;
  QByteArray joined;
  joined.reserve(size);
  for (qsizetype i = from; i < to; ++i) {
    joined.append(lines[i]);
    joined.append('\n');
  }
  return joined;
}

std::optional<QByteArray> readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// The tag of the logger's own lines, and the extra that marks its notice of dropped lines.
const QString kLoggerTag = QStringLiteral("AppLogger");
const QString kDroppedLinesKey = QStringLiteral("dropped_lines");

AppLogger::BatchOutcome batchOutcomeOfStatus(int status) {
  using Outcome = AppLogger::BatchOutcome;
  if (status >= 200 && status < 300) return Outcome::delivered;
  if (status == 413) return Outcome::tooLarge;
  // 401 waits for a new token; 408 and 429 ask to come back later.
  if (status >= 400 && status < 500 && status != 401 && status != 408 && status != 429)
    return Outcome::refused;
  return Outcome::notSent;
}

// The lines of uploading.log as one cycle settles them, in file order: delivered, or dropped
// because the service refused them for good, up to the first batch that cannot be sent now;
// that one and every later line are left for a later cycle.
class UploadBatches {
 public:
  using Send = std::function<AppLogger::BatchOutcome(const QJsonArray&)>;

  // A line that is not a JSON object is never sent; it goes with the batch it sits in.
  UploadBatches(const QList<QByteArrayView>& lines, Send send) : send_(std::move(send)) {
    objects_.reserve(lines.size());
    for (const QByteArrayView line : lines) {
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
      objects_.append(error.error == QJsonParseError::NoError && document.isObject()
                          ? std::optional(document.object())
                          : std::nullopt);
    }
  }

  // Sends the lines in batches of `size`; returns the index of the first line to go back, the
  // number of lines when none does.
  qsizetype settleAll(qsizetype size) {
    for (qsizetype from = 0; from < objects_.size(); from += size) {
      const qsizetype to = std::min(from + size, objects_.size());
      const qsizetype settled = settle(from, to);
      if (settled < to) return settled;
    }
    return objects_.size();
  }

  qsizetype droppedLines() const { return dropped_; }
  // Whether a notice is due: dropped lines other than earlier notices, which would otherwise
  // make a service that refuses everything get one new notice every cycle.
  bool noticeDue() const { return droppedOthers_; }

 private:
  // Sends lines [from, to): a batch too large goes again as two halves, down to single lines.
  // Returns `to` when all were delivered or dropped, else the first line to go back.
  qsizetype settle(qsizetype from, qsizetype to) {
    switch (send_(batch(from, to))) {
      case AppLogger::BatchOutcome::delivered:
        return to;
      case AppLogger::BatchOutcome::notSent:
        return from;
      case AppLogger::BatchOutcome::tooLarge:
        if (to - from > 1) {
          const qsizetype middle = from + (to - from) / 2;
          const qsizetype settled = settle(from, middle);
          return settled < middle ? settled : settle(middle, to);
        }
        break;
      case AppLogger::BatchOutcome::refused:
        break;
    }
    drop(from, to);
    return to;
  }

  QJsonArray batch(qsizetype from, qsizetype to) const {
    QJsonArray batch;
    for (qsizetype i = from; i < to; ++i)
      if (objects_[i]) batch.append(*objects_[i]);
    return batch;
  }

  void drop(qsizetype from, qsizetype to) {
    dropped_ += to - from;
    for (qsizetype i = from; i < to && !droppedOthers_; ++i) droppedOthers_ = !isNotice(i);
  }

  bool isNotice(qsizetype i) const {
    return objects_[i] && objects_[i]->value(QStringLiteral("tag")).toString() == kLoggerTag &&
           objects_[i]->value(QStringLiteral("extra")).toObject().contains(kDroppedLinesKey);
  }

  Send send_;
  QList<std::optional<QJsonObject>> objects_;
  qsizetype dropped_ = 0;
  bool droppedOthers_ = false;
};

}  // namespace

struct AppLogger::Impl {
  Impl(const QString& folder, const Clock& clock, UploadEnvironment environment,
       DiagnosticContextService& context)
      : clock(clock), context(context), environment(std::move(environment)) {
    app.path = folder + QStringLiteral("/app.log");
    viewer.path = folder + QStringLiteral("/viewer.log");
    uploadingPath = folder + QStringLiteral("/uploading.log");
    app.nativePath = QFile::encodeName(app.path);
    viewer.nativePath = QFile::encodeName(viewer.path);
  }

  const Clock& clock;
  DiagnosticContextService& context;
  QString uploadingPath;

  // Guards the three files and isUploading (the logger's one lock).
  std::mutex lock;
  LogFile app;
  LogFile viewer;
  bool isUploading = false;

  mutable std::mutex environmentMutex;
  UploadEnvironment environment;
  UnionIdProvider unionIdProvider;

  // The upload thread and what lives on it: a context for queued calls and the timer (created
  // there). A cycle blocks it while a batch is sent from the network thread, whose event loop
  // stays free to deliver the reply; the network manager and the reply in flight live there.
  QThread uploadThread;
  QObject* uploadContext = nullptr;
  QTimer* uploadTimer = nullptr;
  QThread networkThread;
  QObject* networkContext = nullptr;
  QNetworkAccessManager* network = nullptr;
  QPointer<QNetworkReply> sending;
  // Set as the logger ends, or flushes during a send: the send in flight is cut off and no
  // later one starts, so that its lines go back at once.
  std::atomic<bool> sendsCut{false};
  // Set by flushOnExit: no later trigger starts a cycle.
  std::atomic<bool> uploadsStopped{false};

  // The upload thread's event loop needs a QCoreApplication: the thread starts with the first
  // trigger once one exists. What was asked for before is remembered and started by the first
  // line logged afterwards.
  std::mutex threadMutex;
  std::atomic<bool> threadStarted{false};
  std::atomic<bool> deferred{false};
  bool deferredTimer = false;
  bool deferredCycle = false;
  // Cycles wait for an upload environment that names a base URL: one started before would
  // find nothing to send to and only write its lines back. Guarded by threadMutex.
  bool environmentWired = false;
  bool heldCycle = false;

  bool ensureUploadThread() {
    if (threadStarted.load(std::memory_order_acquire)) return true;
    std::lock_guard guard(threadMutex);
    if (threadStarted) return true;
    if (!QCoreApplication::instance()) return false;
    networkThread.start();
    uploadThread.start();
    threadStarted = true;
    return true;
  }

  void defer(bool& what) {
    std::lock_guard guard(threadMutex);
    what = true;
    deferred = true;
  }

  // On the network thread: posts one batch; `done` gets the reply's HTTP status, 0 when none
  // came.
  void post(const QNetworkRequest& request, const QByteArray& payload,
            std::function<void(int)> done) {
    if (sendsCut) return done(0);
    if (!network) network = new QNetworkAccessManager;
    QNetworkReply* reply = network->post(request, payload);
    sending = reply;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
      reply->deleteLater();
      done(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    });
  }

  // On the network thread: ends the send in flight, which then reports no delivery.
  void abortSending() {
    if (sending) sending->abort();
  }

  void cutSends() {
    sendsCut = true;
    QMetaObject::invokeMethod(networkContext, [this] { abortSending(); });
  }

  UploadEnvironment currentEnvironment() const {
    std::lock_guard guard(environmentMutex);
    return environment;
  }

  // The provider is called outside the lock, so that it may take its own time.
  QString currentUnionId() const {
    UnionIdProvider provider;
    {
      std::lock_guard guard(environmentMutex);
      provider = unionIdProvider;
    }
    return provider ? provider().value_or(QString()) : QString();
  }

  // Whether a cycle must wait for the environment; it is then started when one is set.
  bool holdUntilWired() {
    std::lock_guard guard(threadMutex);
    if (environmentWired) return false;
    heldCycle = true;
    return true;
  }

  // Cuts `file` to the lines from `keepFrom(n)` on when it is above `limit` after a write.
  template <typename KeepFrom>
  static void trimIfAbove(LogFile& file, qint64 size, qint64 limit, KeepFrom keepFrom) {
    if (size <= limit) return;
    const std::optional<QByteArray> bytes = readWholeFile(file.path);
    // The counted size can be behind a change from outside; the file itself decides.
    if (!bytes) return;
    if (bytes->size() <= limit) {
      file.size = bytes->size();
      return;
    }
    const QList<QByteArrayView> lines = nonEmptyLines(*bytes);
    const qsizetype from = keepFrom(lines.size());
    if (writeFileAtomically(file.path, joinLines(lines, from, lines.size()), std::nullopt,
                            /*syncToDisk=*/false))
      file.close();
  }
};

AppLogger::AppLogger(const QString& logDirectory, const Clock& clock, UploadEnvironment environment,
                     DiagnosticContextService& context)
    : d(std::make_unique<Impl>(logDirectory, clock, std::move(environment), context)) {
  d->environmentWired = bool(d->environment.apiBaseURL);
  QDir().mkpath(logDirectory);
  d->uploadThread.setObjectName(QStringLiteral("AppLogger upload"));
  d->networkThread.setObjectName(QStringLiteral("AppLogger network"));
  d->uploadContext = new QObject;
  d->uploadContext->moveToThread(&d->uploadThread);
  d->networkContext = new QObject;
  d->networkContext->moveToThread(&d->networkThread);
  // Each runs on its thread as it ends, where the timer and the network manager live.
  QObject::connect(
      &d->uploadThread, &QThread::finished, d->uploadContext,
      [impl = d.get()] {
        delete impl->uploadTimer;
        impl->uploadTimer = nullptr;
      },
      Qt::DirectConnection);
  QObject::connect(
      &d->networkThread, &QThread::finished, d->networkContext,
      [impl = d.get()] {
        delete impl->network;
        impl->network = nullptr;
      },
      Qt::DirectConnection);
}

AppLogger::~AppLogger() {
  stopUploads();
  delete d->uploadContext;
  delete d->networkContext;
  std::lock_guard guard(d->lock);
  d->app.close();
  d->viewer.close();
}

AppLogger& AppLogger::shared() {
  return SharedInstance<AppLogger>::installedOrDefault([] {
    auto* logger = new AppLogger(Paths::logDirectory(), Clock::system(), UploadEnvironment{},
                                 DiagnosticContextService::shared());
    logger->startUploads();
    return logger;
  });
}

void AppLogger::startUploads() {
  startUploadTimer();
  uploadPending();
}

void AppLogger::stopUploads() {
  d->uploadsStopped = true;
  d->cutSends();
  d->uploadThread.quit();
  d->uploadThread.wait();
  d->networkThread.quit();
  d->networkThread.wait();
}

namespace {

// The level as a line spells it.
QStringView levelText(AppLogger::Level level) {
  switch (level) {
    case AppLogger::Level::debug:
      return u"debug";
    case AppLogger::Level::info:
      return u"info";
    case AppLogger::Level::warn:
      return u"warn";
    case AppLogger::Level::error:
      return u"error";
  }
  return u"info";
}

}  // namespace

void AppLogger::log(const QString& tag, const QString& message, Level level, const Extra& extra) {
  const bool isError = level == Level::error;
  const Level written = isError || level == Level::warn ? level : Level::info;
  writeLine(written, tag, message, extra);
  if (isError) uploadPending();
  if (d->deferred.load(std::memory_order_relaxed)) startDeferredUploads();
}

void AppLogger::startDeferredUploads() {
  if (!QCoreApplication::instance()) return;
  bool timer = false;
  bool cycle = false;
  {
    std::lock_guard guard(d->threadMutex);
    std::swap(timer, d->deferredTimer);
    std::swap(cycle, d->deferredCycle);
    d->deferred = false;
  }
  if (timer) startUploadTimer();
  if (cycle) uploadPending();
}

void AppLogger::debug(const QString& tag, const QString& message) {
  writeLine(Level::debug, tag, message, {});
}

void AppLogger::writeLine(Level level, const QString& tag, const QString& message,
                          const Extra& extra) {
  const qint64 timestamp = d->clock.nowMSecsSinceEpoch() / 1000;
  const QByteArray line =
      LogLineWriter::line(levelText(level), tag, message, timestamp, d->context.logFields(), extra);

  std::lock_guard guard(d->lock);
  const qint64 appSize = d->app.append(line);
  Impl::trimIfAbove(d->app, appSize, appLogTrimSize, [](qsizetype n) { return n / 2; });
  const qint64 viewerSize = d->viewer.append(line);
  Impl::trimIfAbove(d->viewer, viewerSize, viewerLogTrimSize,
                    [](qsizetype n) { return std::max<qsizetype>(0, n - viewerLinesKept); });
}

QString AppLogger::logFile() const {
  return d->app.path;
}

QString AppLogger::uploadingFile() const {
  return d->uploadingPath;
}

QString AppLogger::viewerFile() const {
  return d->viewer.path;
}

QByteArray AppLogger::undeliveredLines() const {
  std::lock_guard guard(d->lock);
  return readWholeFile(d->uploadingPath).value_or(QByteArray()) +
         readWholeFile(d->app.path).value_or(QByteArray());
}

void AppLogger::setUploadEnvironment(UploadEnvironment environment) {
  const bool wired = bool(environment.apiBaseURL);
  {
    std::lock_guard guard(d->environmentMutex);
    d->environment = std::move(environment);
  }
  bool held = false;
  {
    std::lock_guard guard(d->threadMutex);
    d->environmentWired = wired;
    if (wired) std::swap(held, d->heldCycle);
  }
  if (held) uploadPending();
}

void AppLogger::setUnionIdProvider(UnionIdProvider provider) {
  std::lock_guard guard(d->environmentMutex);
  d->unionIdProvider = std::move(provider);
}

bool AppLogger::isUploading() const {
  std::lock_guard guard(d->lock);
  return d->isUploading;
}

void AppLogger::startUploadTimer() {
  if (!d->ensureUploadThread()) return d->defer(d->deferredTimer);
  QMetaObject::invokeMethod(d->uploadContext, [this] {
    if (d->uploadTimer || d->uploadsStopped) return;
    d->uploadTimer = new QTimer;
    d->uploadTimer->setTimerType(Qt::PreciseTimer);
    d->uploadTimer->setInterval(uploadIntervalSeconds * 1000);
    QObject::connect(d->uploadTimer, &QTimer::timeout, d->uploadContext, [this] {
      if (!d->uploadsStopped) runUploadCycle();
    });
    d->uploadTimer->start();
  });
}

void AppLogger::uploadPending(std::function<void()> done) {
  // A running cycle holds the upload thread while it sends; a trigger meanwhile leaves it alone.
  if (isUploading()) {
    if (done) done();
    return;
  }
  const bool held = d->uploadsStopped || d->holdUntilWired();
  if (held || !d->ensureUploadThread()) {
    if (!held) d->defer(d->deferredCycle);
    if (done) done();
    return;
  }
  QMetaObject::invokeMethod(
      d->uploadContext,
      [this, done = std::move(done)] {
        if (!d->uploadsStopped) runUploadCycle();
        if (done) done();
      },
      Qt::QueuedConnection);
}

bool AppLogger::flushOnExit(int waitMSecs) {
  const bool running = d->ensureUploadThread();
  d->uploadsStopped = true;
  // Without an application no cycle runs, so none is left behind.
  if (!running) return true;
  QMetaObject::invokeMethod(d->uploadContext, [this] {
    if (d->uploadTimer) d->uploadTimer->stop();
  });
  // A cycle that is sending would hold the last one up: its send is cut off and its lines go
  // back, and the last cycle then sends nothing either.
  if (isUploading()) d->cutSends();
  // The semaphore outlives this call: a cycle that takes longer than the wait still signals it.
  auto finished = std::make_shared<QSemaphore>();
  QMetaObject::invokeMethod(
      d->uploadContext,
      [this, finished] {
        runUploadCycle();
        finished->release();
      },
      Qt::QueuedConnection);
  const QDeadlineTimer deadline(waitMSecs);
  if (!finished->tryAcquire(1, int(deadline.remainingTime()))) return false;
  // Nothing is uploaded after this.
  d->uploadThread.quit();
  d->uploadThread.wait(deadline);
  return true;
}

void AppLogger::runUploadCycle() {
  {
    std::lock_guard guard(d->lock);
    if (d->isUploading) return;
    d->isUploading = true;
    if (!QFile::exists(d->uploadingPath)) {
      if (!QFile::exists(d->app.path)) {
        d->isUploading = false;
        return;
      }
      QFile::rename(d->app.path, d->uploadingPath);
      d->app.close();
    }
  }

  // Read and split as bytes: a line that is not valid UTF-8 is not sent, but it is never lost
  // by a write-back.
  const QByteArray bytes = readWholeFile(d->uploadingPath).value_or(QByteArray());
  const QList<QByteArrayView> lines = nonEmptyLines(bytes);
  UploadBatches batches(lines, [this](const QJsonArray& batch) { return sendBatch(batch); });
  const qsizetype unsentFrom = batches.settleAll(batchSize);
  {
    std::lock_guard guard(d->lock);
    if (unsentFrom == lines.size()) {
      QFile::remove(d->uploadingPath);
    } else {
      const QByteArray unsent = joinLines(lines, unsentFrom, lines.size());
      const QByteArray newer = readWholeFile(d->app.path).value_or(QByteArray());
      // Without a successful write-back uploading.log stays and is sent whole by the next
      // cycle: lines may go twice, but none is lost.
      if (writeFileAtomically(d->app.path, unsent + newer)) QFile::remove(d->uploadingPath);
      d->app.close();
    }
  }
  // A warning, not an error: an error line would start another cycle.
  if (batches.noticeDue())
    log(kLoggerTag,
        QStringLiteral("⚠️ 日志上传被服务拒绝，已丢弃 %1 行")
            .arg(batches.droppedLines()),
        Level::warn, {{kDroppedLinesKey, QString::number(batches.droppedLines())}});

  std::lock_guard guard(d->lock);
  d->isUploading = false;
}

AppLogger::BatchOutcome AppLogger::sendBatch(const QJsonArray& batch) {
  if (batch.isEmpty()) return BatchOutcome::delivered;
  if (d->sendsCut) return BatchOutcome::notSent;
  const UploadEnvironment environment = d->currentEnvironment();
  const std::optional<QUrl> url =
      serviceURL(environment.apiBaseURL ? environment.apiBaseURL() : QString(), QString(),
                 {{QStringLiteral("action"), QStringLiteral("client_log")}});
  if (!url) return BatchOutcome::notSent;
  if (!environment.hasDeviceToken || !environment.hasDeviceToken()) return BatchOutcome::notSent;

  const QString version = BuildInfo::shortVersion();
  const QJsonObject body{
      {QStringLiteral("logs"), batch},
      {QStringLiteral("platform"), QStringLiteral("macos")},
      {QStringLiteral("version"), version.isEmpty() ? QStringLiteral("0.0.0") : version},
      {QStringLiteral("device_id"), environment.deviceId ? environment.deviceId() : QString()},
      {QStringLiteral("union_id"), d->currentUnionId()},
  };
  QNetworkRequest request(*url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  if (environment.applyCommonHeaders) environment.applyCommonHeaders(request);
  request.setTransferTimeout(uploadTimeoutMSecs);
  if (!d->ensureUploadThread()) return BatchOutcome::notSent;

  // The transfer timeout ends a stalled reply; the deadline bounds a trickling one.
  const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const int status =
      waitOnWorker<int>(
          *d->networkContext, std::chrono::milliseconds(uploadTimeoutMSecs + 1'000), 0,
          [impl = d.get(), request, payload](std::function<void(int)> done) {
            impl->post(request, payload, std::move(done));
          },
          [impl = d.get()] { impl->abortSending(); })
          .value;
  return batchOutcomeOfStatus(status);
}

void AppLogger::installExceptionProvenance() {
  if (!UncaughtExceptionHook::install()) return;
  log(QStringLiteral("CrashReporter"), QStringLiteral("nsexception_provenance_installed"));
}
