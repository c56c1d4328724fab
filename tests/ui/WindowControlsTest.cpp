#include "ui/WindowControls.h"

#include "FakeSystemAppearance.h"
#include "support/ContrastRatio.h"
#include "support/Screenshots.h"
#include "ui/ThemeManager.h"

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

// The first frame of a window comes before the desktop activates it. Its symbols are drawn as
// they stay once it is active, so the "☰" does not darken a moment after the window appears;
// once another window is active they are faint. In both themes, pictures of the first frame in
// the screenshot folder.
TEST(WindowControlsFirstFrameTest, TheFirstFrameDrawsTheSymbolsAsTheActiveWindowHasThem) {
  ThemeManager& theme = ThemeManager::shared();
  const ThemeMode before = theme.themeMode();
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    theme.setThemeMode(mode);
    const std::string name = mode == ThemeMode::dark ? "dark" : "light";
    // Another application has the focus, as when the app is launched.
    QApplication::setActiveWindow(nullptr);
    FakeSystemAppearance desktop;
    QWidget window;
    window.setProperty(WindowControls::menuPromisedProperty, true);
    auto* controls = new WindowControls(&window, &desktop);
    window.resize(400, 300);
    controls->adjustSize();
    controls->move(window.width() - controls->width() - 8, 3);
    window.show();
    ASSERT_FALSE(window.isActiveWindow()) << "the first frame comes before the activation";
    const QImage first = window.grab().toImage();
    const qreal scale = first.devicePixelRatio();
    const auto area = [&](const QWidget* button) {
      return QRect(button->mapTo(&window, QPoint(0, 0)) * scale, button->size() * scale);
    };
    ASSERT_TRUE(controls->menuButton()->isVisible());
    const QRect menu = area(controls->menuButton());
    const QRect close = area(controls->button(ControlKind::close));
    EXPECT_TRUE(
        saveScreenshot(first.copy(QRect(controls->pos() * scale, controls->size() * scale)),
                       QString::fromStdString("window-controls-first-frame-" + name + ".png")));

    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QImage active = window.grab().toImage();
    EXPECT_TRUE(
        saveScreenshot(active.copy(QRect(controls->pos() * scale, controls->size() * scale)),
                       QString::fromStdString("window-controls-active-" + name + ".png")));
    EXPECT_TRUE(first.copy(menu) == active.copy(menu)) << name << ": the menu button";
    EXPECT_TRUE(first.copy(close) == active.copy(close)) << name << ": the close button";

    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::processEvents();
    const QImage inactive = window.grab().toImage();
    const double activeInk = velto::test::drawnInk(active, menu).contrast();
    EXPECT_GT(activeInk, velto::test::drawnInk(inactive, menu).contrast() + 1) << name;
    EXPECT_EQ(velto::test::drawnInk(first, menu).contrast(), activeInk) << name;
  }
  theme.setThemeMode(before);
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
