#include "agent/actions/DeviceActions.h"

#include "agent/actions/DeviceAccess.h"
#include "agent/actions/SandboxedProcess.h"
#include "agent/actions/ServiceAccess.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/WaitOnWorker.h"
#include "platform/GeoClueLocator.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryFile>

#include <unistd.h>
#include <algorithm>

namespace {

constexpr qint64 kClipDefaultSeconds = 5;
constexpr qint64 kClipMaxSeconds = 30;
// Kept for the agent to pick up, then swept by the next capture or the app's quit.
constexpr std::chrono::seconds kCaptureKeep{3600};
constexpr int kStopGraceMs = 2'000;
const QString kCapturePrefix = QStringLiteral("velto-camera-");
const QString kCameraDenied =
    QStringLiteral("camera permission denied - allow in System Settings > Privacy > Camera");

void deviceLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message, level);
}

const DeviceAccess* devicesOf(const ActionCall& call) {
  return call.service ? &call.service->devices() : nullptr;
}

// The camera node, or the refusal text: none present, or this user may not open it.
struct Camera {
  QString device;
  QString refusal;
};

Camera findCamera(const DeviceAccess* devices, const QString& noCamera) {
  const QString device = devices && !devices->videoDevice.isEmpty()
                             ? devices->videoDevice
                             : DeviceActions::firstVideoDevice();
  if (device.isEmpty() || !QFileInfo::exists(device))
    return {{}, QStringLiteral("no camera found")};
  const QByteArray native = QFile::encodeName(device);
  if (::access(native.constData(), R_OK | W_OK) != 0) return {{}, kCameraDenied};
  if (!devices || devices->captureProgram.isEmpty()) return {{}, noCamera};
  return {device, {}};
}

// A new owner-only file for one capture, created exclusively so no other file is ever written.
QString newCaptureFile(const QString& folder, const QString& suffix, QString& error) {
  if (folder.isEmpty() || !Paths::ensurePrivateDirectory(folder)) {
    error = QStringLiteral("no private folder for captures");
    return {};
  }
  DeviceActions::removeCaptures(folder, kCaptureKeep);
  QTemporaryFile file(folder + QLatin1Char('/') + kCapturePrefix +
                      QString::number(QDateTime::currentSecsSinceEpoch()) +
                      QStringLiteral("-XXXXXX.") + suffix);
  file.setAutoRemove(false);
  if (!file.open()) {
    error = file.errorString();
    return {};
  }
  return file.fileName();
}

struct CaptureRun {
  bool finished = false;  // false: it did not start, or its limit passed and it was stopped
  int exitCode = 0;
  QString problem;  // the platform's or the program's own words
};

// Runs the capture program until it exits or `limit` passes; then SIGTERM, and SIGKILL to the
// whole tree when that is not heeded within a grace.
CaptureRun runCapture(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds limit) {
  CaptureRun run;
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForStarted(5'000)) {
    run.problem = process.errorString();
    process.kill();
    process.waitForFinished(kStopGraceMs);
    return run;
  }
  if (!process.waitForFinished(static_cast<int>(limit.count()))) {
    process.terminate();
    if (!process.waitForFinished(kStopGraceMs)) {
      SandboxedProcess::killProcessTree(process.processId());
      process.kill();
      process.waitForFinished(5'000);
    }
    run.problem = QStringLiteral("timed out");
    return run;
  }
  run.finished = process.exitStatus() == QProcess::NormalExit;
  run.exitCode = process.exitCode();
  const QStringList lines = QString::fromUtf8(process.readAllStandardError())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  run.problem = lines.isEmpty() ? QStringLiteral("exit code %1").arg(run.exitCode)
                                : lines.constLast().trimmed().left(300);
  if (!run.finished) run.problem = QStringLiteral("capture program crashed");
  return run;
}

QStringList captureInput(const QString& device) {
  return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
          QStringLiteral("error"),        QStringLiteral("-nostdin"),
          QStringLiteral("-f"),           QStringLiteral("v4l2"),
          QStringLiteral("-i"),           device};
}

}  // namespace

QString DeviceActions::firstVideoDevice() {
  const QStringList nodes =
      QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System, QDir::Name);
  return nodes.isEmpty() ? QString() : QStringLiteral("/dev/") + nodes.constFirst();
}

void DeviceActions::removeCaptures(const QString& folder, std::chrono::seconds age) {
  if (folder.isEmpty()) return;
  const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-age.count());
  const QFileInfoList files =
      QDir(folder).entryInfoList({kCapturePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& file : files) {
    if (age.count() == 0 || file.lastModified().toUTC() < cutoff) QFile::remove(file.filePath());
  }
}

QByteArray DeviceActions::cameraSnap(const ActionCall& call) {
  const DeviceAccess* devices = devicesOf(call);
  const Camera camera = findCamera(devices, QStringLiteral("cannot access camera"));
  if (!camera.refusal.isEmpty()) return ActionReply::error(camera.refusal);
  QString error;
  const QString path = newCaptureFile(devices->mediaFolder, QStringLiteral("jpg"), error);
  if (path.isEmpty()) return ActionReply::error(QStringLiteral("save failed: ") + error);
  // The first frames of a camera that just woke are dark; half a second is skipped.
  const QStringList arguments =
      captureInput(camera.device) + QStringList{QStringLiteral("-ss"),       QStringLiteral("0.5"),
                                                QStringLiteral("-frames:v"), QStringLiteral("1"),
                                                QStringLiteral("-y"),        path};
  const CaptureRun run = runCapture(devices->captureProgram, arguments,
                                    devices->photoLimit + std::chrono::milliseconds(500));
  QByteArray reply = ActionReply::error(QStringLiteral("camera capture failed"));
  if (run.finished && run.exitCode != 0) {
    reply = ActionReply::error(QStringLiteral("capture error: ") + run.problem);
  } else if (run.finished) {
    if (QFileInfo(path).size() <= 0) {
      reply = ActionReply::error(QStringLiteral("no photo data"));
    } else {
      QImageReader image(path);
      const QSize size = image.size();
      deviceLog(QStringLiteral("camera_snap ok %1x%2").arg(size.width()).arg(size.height()));
      return ActionReply::ok({{QStringLiteral("path"), path},
                              {QStringLiteral("width"), size.isValid() ? size.width() : 0},
                              {QStringLiteral("height"), size.isValid() ? size.height() : 0}});
    }
  }
  deviceLog(QStringLiteral("camera_snap 失败: ") + run.problem, AppLogger::Level::warn);
  QFile::remove(path);
  return reply;
}

QByteArray DeviceActions::cameraClip(const ActionCall& call) {
  const DeviceAccess* devices = devicesOf(call);
  const Camera camera = findCamera(devices, QStringLiteral("no camera found"));
  if (!camera.refusal.isEmpty()) return ActionReply::error(camera.refusal);
  // At least one second: a movie of no length is no movie.
  const qint64 duration = std::clamp<qint64>(
      JsonRead::integer(call.arguments, QStringLiteral("duration")).value_or(kClipDefaultSeconds),
      1, kClipMaxSeconds);
  QString error;
  const QString path = newCaptureFile(devices->mediaFolder, QStringLiteral("mov"), error);
  if (path.isEmpty()) return ActionReply::error(QStringLiteral("recording failed: ") + error);
  const QStringList arguments =
      captureInput(camera.device) + QStringList{QStringLiteral("-t"), QString::number(duration),
                                                QStringLiteral("-f"), QStringLiteral("mov"),
                                                QStringLiteral("-y"), path};
  const CaptureRun run = runCapture(devices->captureProgram, arguments,
                                    std::chrono::seconds(duration) + devices->movieGrace);
  QByteArray reply = ActionReply::error(QStringLiteral("video recording failed"));
  if (run.finished && run.exitCode != 0) {
    reply = ActionReply::error(QStringLiteral("recording failed: ") + run.problem);
  } else if (run.finished && QFileInfo(path).size() > 0) {
    deviceLog(QStringLiteral("camera_clip ok %1s").arg(duration));
    return ActionReply::ok(
        {{QStringLiteral("path"), path}, {QStringLiteral("duration"), duration}});
  }
  deviceLog(QStringLiteral("camera_clip 失败: ") + run.problem, AppLogger::Level::warn);
  QFile::remove(path);
  return reply;
}

QByteArray DeviceActions::locationGet(const ActionCall& call) {
  const DeviceAccess* devices = devicesOf(call);
  GeoClueLocator* locator = devices ? devices->locator : nullptr;
  if (!locator)
    return ActionReply::error(QStringLiteral("location service unavailable on this machine"));
  const WaitedValue<GeoClueLocator::Outcome> waited = waitOnWorker<GeoClueLocator::Outcome>(
      *locator, devices->locationWait, GeoClueLocator::Outcome{},
      [locator](std::function<void(GeoClueLocator::Outcome)> deliver) {
        locator->locate([deliver](const GeoClueLocator::Outcome& outcome) { deliver(outcome); });
      });
  const GeoClueLocator::Outcome& outcome = waited.value;
  if (waited.deadlinePassed && !outcome.fix && !outcome.denied && outcome.error.isEmpty())
    return ActionReply::error(QStringLiteral("location timeout"));
  if (outcome.denied)
    return ActionReply::error(QStringLiteral(
        "location permission denied - please allow in System Settings > Privacy > Location "
        "Services"));
  if (!outcome.fix) {
    return ActionReply::error(QStringLiteral("location error: ") + (outcome.error.isEmpty()
                                                                        ? QStringLiteral("unknown")
                                                                        : outcome.error));
  }
  return ActionReply::ok({{QStringLiteral("latitude"), outcome.fix->latitude},
                          {QStringLiteral("longitude"), outcome.fix->longitude},
                          {QStringLiteral("accuracy"), outcome.fix->accuracy},
                          {QStringLiteral("altitude"), outcome.fix->altitude}});
}
