// The login window's mark is the app's own icon, the artwork the desktop shows for the app.
#include "account/LoginBrandPanel.h"
#include "support/OpaquePixels.h"
#include "ui/Icons.h"

#include <QFile>
#include <QLabel>
#include <QPainter>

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
  QImage expected(drawn.size(), QImage::Format_ARGB32);
  expected.fill(Qt::transparent);
  QPainter painter(&expected);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(ratio, ratio);
  Icons::paintAppIcon(painter, QRectF(margin, margin, 64, 64));
  painter.end();
  EXPECT_GT(velto::test::sameOpaqueShare(drawn, expected), 0.99);
}

}  // namespace
