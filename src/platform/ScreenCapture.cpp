#include "platform/ScreenCapture.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

// QScreen::grabWindow reads the screen only through the X server; other platforms of Qt give
// an empty or black picture, which must not pass for a screenshot.
class SystemScreenCapture : public ScreenCapture {
 public:
  ScreenCaptureResult captureToFile(const QString& path) override {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      return failed(QStringLiteral("屏幕截图仅支持 X11 桌面（当前: %1）")
                        .arg(QGuiApplication::platformName()));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return failed(QStringLiteral("没有可截取的屏幕"));
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull()) return failed(QStringLiteral("屏幕截取失败"));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      return failed(QStringLiteral("无法创建截图文件: ") + file.errorString());
    if (!picture.save(&file, "PNG")) {
      file.remove();
      return failed(QStringLiteral("截图写入失败"));
    }
    return {.success = true,
            .path = path,
            .sizeText = QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()),
            .failure = {}};
  }

 private:
  static ScreenCaptureResult failed(const QString& reason) {
    return {.success = false, .path = std::nullopt, .sizeText = std::nullopt, .failure = reason};
  }
};

}  // namespace

ScreenCapture& ScreenCapture::system() {
  static SystemScreenCapture capture;
  return capture;
}
