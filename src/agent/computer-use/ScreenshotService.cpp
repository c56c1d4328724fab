#include "agent/computer-use/ScreenshotService.h"

#include "agent/computer-use/MainThreadCall.h"
#include "agent/server/NativeActionLimits.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopControl.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

void screenshotLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("ScreenCapture"), message);
}

ScreenshotResult screenshotFailed(const QString& reason) {
  screenshotLog(QStringLiteral("✗ 截图失败: ") + reason);
  return {};
}

// A new file of its own: an existing name is never reused or followed.
std::unique_ptr<QFile> screenshotNewFile(const QString& folder) {
  const QString stem = folder + QStringLiteral("/screenshot_") +
                       QString::number(QDateTime::currentMSecsSinceEpoch());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString path = stem +
                         (attempt == 0 ? QString() : QLatin1Char('_') + QString::number(attempt)) +
                         QStringLiteral(".png");
    auto file = std::make_unique<QFile>(path);
    if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file;
    if (file->exists()) continue;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

ScreenshotService::ScreenshotService(DesktopControl& desktop, QString folder, ScreenAreas screens,
                                     QObject* parent)
    : QObject(parent),
      desktop_(desktop),
      folder_(std::move(folder)),
      screens_(screens ? std::move(screens) : ScreenAreas(systemScreenAreas)),
      requestInFlight_(std::make_shared<std::atomic<bool>>(false)) {}

ScreenshotService::~ScreenshotService() = default;

QString ScreenshotService::defaultFolder() {
  const QString base = Paths::privateTempDirectory();
  return base.isEmpty() ? QString() : base + QStringLiteral("/screenshots");
}

QList<QRect> ScreenshotService::systemScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect geometry = screen->geometry();
    const qreal scale = screen->devicePixelRatio();
    areas.append(QRect(qRound(geometry.x() * scale), qRound(geometry.y() * scale),
                       qRound(geometry.width() * scale), qRound(geometry.height() * scale)));
  }
  return areas;
}

QString ScreenshotService::requestFile() const {
  return folder_ + QStringLiteral("/ai_screenshot_request");
}

QString ScreenshotService::resultFile() const {
  return folder_ + QStringLiteral("/ai_screenshot_result.json");
}

void ScreenshotService::startScreenshotService() {
  VELTO_EXPECT_MAIN_THREAD();
  if (timer_) return;
  const QString unavailable = desktop_.unavailableReason();
  if (!unavailable.isEmpty()) {
    screenshotLog(QStringLiteral("截图 IPC 服务未启动: ") + unavailable);
    return;
  }
  if (folder_.isEmpty() || !Paths::ensurePrivateDirectory(folder_)) {
    screenshotLog(QStringLiteral("截图 IPC 服务未启动: 私有文件夹不可用"));
    return;
  }
  QFile::remove(requestFile());
  timer_ = new QTimer(this);
  timer_->setInterval(NativeActionLimits::screenshotPollInterval);
  connect(timer_, &QTimer::timeout, this, &ScreenshotService::pollScreenshotRequest);
  timer_->start();
  screenshotLog(QStringLiteral("✓ 截图 IPC 服务已启动"));
}

void ScreenshotService::stopScreenshotService() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!timer_) return;
  delete timer_;
  timer_ = nullptr;
  QFile::remove(requestFile());
  screenshotLog(QStringLiteral("截图 IPC 服务已停止"));
}

bool ScreenshotService::isServing() const {
  return timer_ != nullptr;
}

void ScreenshotService::pollScreenshotRequest() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!QFile::exists(requestFile()) || requestInFlight_->load()) return;
  QFile::remove(requestFile());
  requestInFlight_->store(true);
  const std::optional<QRect> area = screenArea(0);
  runInBackground(
      BackgroundPool::ui, this,
      [inFlight = requestInFlight_, desktop = &desktop_, folder = folder_,
       resultPath = resultFile(), area] {
        const ScreenshotResult result = captureArea(*desktop, folder, area);
        const QJsonObject answer{
            {QStringLiteral("success"), result.success},
            {QStringLiteral("path"), result.path.value_or(QString())},
            {QStringLiteral("resolution"), result.resolution.value_or(QString())},
            {QStringLiteral("error"),
             result.success ? QString()
                            : QStringLiteral("截图失败，无法读取屏幕画面（Wayland "
                                             "下请在桌面的屏幕共享提示中允许 Velto）")},
        };
        writeFileAtomically(resultPath, QJsonDocument(answer).toJson(QJsonDocument::Compact),
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        inFlight->store(false);
      },
      [this] { Q_EMIT requestAnswered(); });
}

ScreenshotResult ScreenshotService::captureScreenshot(int displayIndex) {
  return captureArea(desktop_, folder_, screenArea(displayIndex));
}

std::optional<QRect> ScreenshotService::screenArea(int displayIndex) const {
  const std::optional<QList<QRect>> areas = callOnMainThread<QList<QRect>>(screens_);
  if (!areas || displayIndex < 0 || displayIndex >= areas->size()) {
    screenshotLog(QStringLiteral("✗ displayIndex ") + QString::number(displayIndex) +
                  QStringLiteral(" 越界，共 ") + QString::number(areas ? areas->size() : 0) +
                  QStringLiteral(" 个显示器"));
    return std::nullopt;
  }
  return areas->at(displayIndex);
}

ScreenshotResult ScreenshotService::captureArea(DesktopControl& desktop, const QString& folder,
                                                std::optional<QRect> area) {
  if (!area) return {};
  const QString unavailable = desktop.unavailableReason();
  if (!unavailable.isEmpty()) return screenshotFailed(unavailable);
  if (folder.isEmpty() || !Paths::ensurePrivateDirectory(folder))
    return screenshotFailed(QStringLiteral("私有文件夹不可用"));
  const QImage picture = desktop.capture(*area);
  if (picture.isNull()) return screenshotFailed(QStringLiteral("读不到屏幕像素"));
  const std::unique_ptr<QFile> file = screenshotNewFile(folder);
  if (!file) return screenshotFailed(QStringLiteral("无法创建截图文件"));
  if (!picture.save(file.get(), "PNG")) {
    file->remove();
    return screenshotFailed(QStringLiteral("PNG 编码失败"));
  }
  file->close();
  const QString resolution =
      QString::number(picture.width()) + QLatin1Char('x') + QString::number(picture.height());
  screenshotLog(QStringLiteral("✓ 截图成功: ") + file->fileName() + QStringLiteral(" [") +
                resolution + QLatin1Char(']'));
  return {.success = true, .path = file->fileName(), .resolution = resolution};
}
