#include "ui/LeftClickAction.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A left click on the widget or on a label inside it runs the action once; other buttons and
// a press alone do not.
TEST(LeftClickAction, RunsOnALeftReleaseOverTheWidget) {
  QWidget header;
  header.resize(120, 30);
  auto* label = new QLabel(QStringLiteral("标题"), &header);
  label->setGeometry(10, 5, 60, 20);
  int clicks = 0;
  onLeftClick(&header, [&clicks] { ++clicks; });
  QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(100, 15));
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 2);
  QTest::mouseClick(&header, Qt::RightButton, {}, QPoint(100, 15));
  QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(100, 15));
  EXPECT_EQ(clicks, 2);
}

}  // namespace
