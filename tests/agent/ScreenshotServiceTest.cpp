#include "ComputerUseTestBed.h"

#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/ScreenshotService.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

using ScreenshotServiceTest = ComputerUseTestBed;

QJsonObject resultOf(const ScreenshotService& service) {
  QFile file(service.resultFile());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

TEST_F(ScreenshotServiceTest, ARequestFileIsAnsweredFromAPrivateFolder) {
  ScreenshotService& service = services_->screenshots();
  service.startScreenshotService();
  ASSERT_TRUE(service.isServing());
  EXPECT_EQ(QFile(service.folder()).permissions() & 0x0077, 0);

  QSignalSpy answered(&service, &ScreenshotService::requestAnswered);
  writeFile(service.requestFile(), "");
  ASSERT_TRUE(answered.wait(5000));
  EXPECT_FALSE(QFile::exists(service.requestFile()));
  const QJsonObject result = resultOf(service);
  EXPECT_TRUE(result.value("success").toBool());
  EXPECT_EQ(result.value("error").toString(), "");
  const QString path = result.value("path").toString();
  EXPECT_TRUE(path.startsWith(service.folder() + "/screenshot_")) << path.toStdString();
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(QFile(service.resultFile()).permissions() & 0x0077, 0);
  EXPECT_NE(desktop_.captureThread(), QCoreApplication::instance()->thread());

  // A failed capture replaces the result, never appends to it.
  desktop_.picture = QImage();
  writeFile(service.requestFile(), "");
  ASSERT_TRUE(answered.wait(5000));
  EXPECT_EQ(resultOf(service),
            (QJsonObject{
                {"success", false},
                {"path", ""},
                {"resolution", ""},
                {"error",
                 "截图失败，无法读取屏幕画面（Wayland 下请在桌面的屏幕共享提示中允许 Velto）"}}));

  service.stopScreenshotService();
  EXPECT_FALSE(service.isServing());
  writeFile(service.requestFile(), "");
  service.startScreenshotService();
  EXPECT_FALSE(QFile::exists(service.requestFile()));
  service.stopScreenshotService();
}

TEST_F(ScreenshotServiceTest, WhereTheDesktopCannotBeCapturedTheExchangeIsNotOffered) {
  desktop_.unavailable = QStringLiteral("当前是 Wayland 桌面");
  ScreenshotService& service = services_->screenshots();
  service.startScreenshotService();
  EXPECT_FALSE(service.isServing());
}

TEST_F(ScreenshotServiceTest, AnExistingNameIsNeverWrittenThrough) {
  // A link planted where the next file could be named is not followed: every file is new.
  ScreenshotService& service = services_->screenshots();
  QDir().mkpath(service.folder());
  const QString target = folder() + QStringLiteral("/victim.txt");
  writeFile(target, "keep");
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (qint64 ms = now; ms < now + 10000; ++ms)
    QFile::link(target, service.folder() + QStringLiteral("/screenshot_%1.png").arg(ms));
  const ScreenshotResult result =
      ScreenshotService::captureArea(desktop_, service.folder(), QRect(0, 0, 8, 8));
  ASSERT_TRUE(result.success);
  EXPECT_FALSE(QFileInfo(*result.path).isSymLink());
  EXPECT_EQ(readFile(target), "keep");
}

}  // namespace
