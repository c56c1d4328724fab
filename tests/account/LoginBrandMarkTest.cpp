// The login window's mark is the app's own icon, the artwork the desktop shows for the app.
#include "account/LoginBrandPanel.h"
#include "support/AppIconPixels.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(LoginBrandMark, IsTheDesktopsIconOnItsTile) {
  LoginBrandPanel panel;
  // The desktop's own file, which the package installs as the app's icon.
  QFile resource(QStringLiteral(":/app-icon.svg"));
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
  EXPECT_TRUE(resource.readAll().contains("<title>Velto</title>"));
  // The first picture of the column, above the product's name.
  const QLabel* mark = nullptr;
  for (const QLabel* label : panel.findChildren<QLabel*>())
    if (!mark && !label->pixmap().isNull()) mark = label;
  ASSERT_NE(mark, nullptr);
  // The tile of 64 points sits in the middle of the picture, whose margin holds the shadow.
  const QImage drawn = mark->pixmap().toImage();
  const qreal ratio = mark->pixmap().devicePixelRatio();
  const qreal margin = (drawn.width() / ratio - 64) / 2;
  EXPECT_GT(velto::test::appIconShare(drawn, QRectF(margin, margin, 64, 64), ratio), 0.99);
}

}  // namespace
