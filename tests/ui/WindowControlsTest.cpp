#include "ui/WindowControls.h"

#include "FakeSystemAppearance.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ControlKind = WindowControls::Kind;
using ControlSide = WindowControls::Side;

TEST(WindowControlsLayoutTest, ReadsTheDesktopsButtonLayout) {
  const struct {
    const char* text;
    ControlSide side;
    QList<ControlKind> kinds;
  } cases[] = {
      {"appmenu:minimize,maximize,close",
       ControlSide::right,
       {ControlKind::minimize, ControlKind::maximize, ControlKind::close}},
      {"'close,minimize,maximize:'",
       ControlSide::left,
       {ControlKind::close, ControlKind::minimize, ControlKind::maximize}},
      {"appmenu:close", ControlSide::right, {ControlKind::close}},
      {":spacer,close,close,icon", ControlSide::right, {ControlKind::close}},
      {"appmenu:",
       ControlSide::right,
       {ControlKind::minimize, ControlKind::maximize, ControlKind::close}},
      {"", ControlSide::right, {ControlKind::minimize, ControlKind::maximize, ControlKind::close}},
  };
  for (const auto& c : cases) {
    const WindowControls::Layout layout = WindowControls::parseLayout(QString::fromLatin1(c.text));
    EXPECT_EQ(layout.side, c.side) << c.text;
    EXPECT_EQ(layout.kinds, c.kinds) << c.text;
  }
}

// A window with the default row at its top right, shown offscreen.
class WindowControlsTest : public testing::Test {
 protected:
  WindowControlsTest() : controls(new WindowControls(&window, &desktop)) {
    window.resize(400, 300);
    controls->move(window.width() - controls->width() - 8, 3);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  FakeSystemAppearance desktop;
  QWidget window;
  WindowControls* controls;
};

TEST_F(WindowControlsTest, MinimiseMaximiseAndCloseStandLeftToRight) {
  const QList<QAbstractButton*> buttons = controls->buttons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(buttons[0], controls->button(ControlKind::minimize));
  EXPECT_EQ(buttons[1], controls->button(ControlKind::maximize));
  EXPECT_EQ(buttons[2], controls->button(ControlKind::close));
  EXPECT_LT(buttons[0]->x(), buttons[1]->x());
  EXPECT_LT(buttons[1]->x(), buttons[2]->x());
  for (QAbstractButton* button : buttons) EXPECT_FALSE(button->accessibleName().isEmpty());
}

TEST_F(WindowControlsTest, TheButtonsActOnTheirWindow) {
  QTest::mouseClick(controls->button(ControlKind::maximize), Qt::LeftButton);
  EXPECT_TRUE(window.isMaximized());
  EXPECT_EQ(controls->button(ControlKind::maximize)->accessibleName(), QStringLiteral("还原"));
  QTest::mouseClick(controls->button(ControlKind::maximize), Qt::LeftButton);
  EXPECT_FALSE(window.isMaximized());
  QTest::mouseClick(controls->button(ControlKind::minimize), Qt::LeftButton);
  EXPECT_TRUE(window.isMinimized());
  window.showNormal();
  QTest::mouseClick(controls->button(ControlKind::close), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowControlsTest, FollowTheDesktopsLayoutWhenItChanges) {
  QSignalSpy changed(controls, &WindowControls::layoutChanged);
  desktop.setWindowButtonLayout(QStringLiteral("close,maximize:appmenu"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(controls->buttonLayout().side, ControlSide::left);
  ASSERT_EQ(controls->buttons().size(), 2);
  EXPECT_EQ(controls->buttons()[0], controls->button(ControlKind::close));
  EXPECT_EQ(controls->button(ControlKind::minimize), nullptr);
  // The new buttons still act on the window.
  QTest::mouseClick(controls->button(ControlKind::maximize), Qt::LeftButton);
  EXPECT_TRUE(window.isMaximized());
  // Another change of the desktop's preferences that leaves the layout alone rebuilds nothing.
  desktop.setPrefersDark(true);
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace

// The app's commands, carried by the window as actions, are a click (or F10) away: a menu
// button at the row's inner side lists them; a window without commands has no such button.
TEST_F(WindowControlsTest, TheWindowsCommandsAreListedByTheMenuButton) {
  EXPECT_FALSE(controls->menuButton()->isVisible());
  const int plainWidth = controls->width();
  QAction skills(QStringLiteral("技能中心"));
  QAction quit(QStringLiteral("退出"));
  window.addActions({&skills, &quit});
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls->menuButton()->isVisible(); }));
  EXPECT_GT(controls->width(), plainWidth);
  EXPECT_LT(controls->menuButton()->x(), controls->button(ControlKind::minimize)->x());
  EXPECT_EQ(controls->menuButton()->toolTip(), QStringLiteral("菜单（F10）"));

  const auto openMenu = [] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QLatin1String("windowMenu") && top->isVisible())
        return qobject_cast<QMenu*>(top);
    return static_cast<QMenu*>(nullptr);
  };
  QTest::mouseClick(controls->menuButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return openMenu() != nullptr; }));
  QStringList titles;
  for (const QAction* action : openMenu()->actions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"技能中心", "退出"}));
  openMenu()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return openMenu() == nullptr; }));

  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_F10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return openMenu() != nullptr; }));
  if (QMenu* menu = openMenu()) menu->close();

  window.removeAction(&skills);
  window.removeAction(&quit);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !controls->menuButton()->isVisible(); }));
}
