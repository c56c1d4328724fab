// A row of the attachment menu: its click runs the action, its switch writes the binding, and
// a row with both ends in the switch then the chevron.
#include "chat/ui/AttachmentMenuRow.h"
#include "ui/ThemeManager.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AttachmentMenuRow, ClickRunsTheActionAndTheSwitchWritesItsBinding) {
  bool on = false;
  int actions = 0;
  AttachmentMenuRow row(
      {.icon = "desktopcomputer",
       .title = "云电脑",
       .subtitle = "AI 可开云端电脑操作，按时长扣原力",
       .tint = Qt::blue,
       .isOn = AttachmentMenuRow::Binding{[&] { return on; }, [&](bool value) { on = value; }},
       .showsChevron = true},
      [&] { ++actions; }, ThemeManager::shared());
  row.resize(272, row.heightForWidth(272));
  row.show();
  ASSERT_NE(row.switchButton(), nullptr);
  QTest::mouseClick(row.switchButton(), Qt::LeftButton);
  EXPECT_TRUE(on);
  EXPECT_EQ(actions, 0);  // the switch alone, not the row's action
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, row.height() / 2));
  EXPECT_EQ(actions, 1);
  // The switch sits before the chevron at the trailing end.
  EXPECT_LT(row.switchButton()->geometry().right(), row.width() - 8 - 11);
  QTest::mouseMove(&row, QPoint(20, 5));
  EXPECT_TRUE(row.hovering());
}

TEST(AttachmentMenuRow, ARowWithoutBindingHasNoSwitch) {
  AttachmentMenuRow row(
      {.icon = "paperclip", .title = "添加附件", .subtitle = "图片、PDF、Office，任意文件"}, {},
      ThemeManager::shared());
  EXPECT_EQ(row.switchButton(), nullptr);
  EXPECT_GE(row.heightForWidth(272), 30 + 14);
}

}  // namespace
