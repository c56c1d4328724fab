#include "platform/ScreenCapture.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tests run on Qt's offscreen platform, where a grab would give a blank picture.
TEST(ScreenCapture, AwayFromX11ItFailsWithItsReasonAndWritesNothing) {
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("shot.png"));
  const ScreenCaptureResult result = ScreenCapture::system().captureToFile(path);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.path, std::nullopt);
  EXPECT_TRUE(result.failure.contains(QGuiApplication::platformName()))
      << result.failure.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
