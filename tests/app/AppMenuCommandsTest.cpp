// The app's menu commands on the app's services: when each is enabled, and what the ones that
// act on built areas do.
#include "AppServicesTestBed.h"

#include "FakeShellPorts.h"
#include "app/AppMenuCommands.h"
#include "app/MainWindowView.h"
#include "app/ShellPorts.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"

#include <QAction>
#include <QTest>
#include <QWidget>

namespace {

using Command = AppMenuCommands::Command;

TEST(AppMenuCommandRules, EachCommandIsEnabledByItsRule) {
  const struct {
    Command command;
    AppMenuCommands::RuleInputs inputs;
    bool enabled;
  } cases[] = {
      {Command::newSession, {false, true, false}, false},
      {Command::newSession, {true, true, false}, true},
      {Command::openDocument, {true, true, false}, true},
      {Command::openDocument, {true, false, false}, false},
      {Command::openDocument, {false, true, false}, false},
      {Command::settings, {false, true, true}, false},
      {Command::searchSessions, {true, true, false}, true},
      {Command::stopReply, {true, true, false}, false},
      {Command::stopReply, {false, true, true}, true},
      {Command::sidebar, {false, true, false}, false},
      {Command::sidebar, {true, true, false}, true},
      {Command::computerUseGrants, {false, true, false}, false},
      {Command::computerUseGrants, {true, true, false}, true},
      {Command::quit, {false, false, false}, true},
      {Command::floatingWindow, {false, false, false}, true},
      {Command::chatWindow, {false, false, false}, true},
      {Command::skillStatus, {false, false, false}, true},
      {Command::skillCentre, {false, true, false}, false},
      {Command::skillCentre, {true, true, false}, true},
      {Command::accessKeys, {false, true, false}, false},
      {Command::accessKeys, {true, true, false}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppMenuCommands::isEnabled(c.command, c.inputs), c.enabled) << int(c.command);
}

using AppMenuCommandsTest = AppServicesTestBed;

TEST_F(AppMenuCommandsTest, TheCommandsActOnTheStateTheChatAndTheSidebarSetting) {
  AppServices& app = makeServices();
  ShellPorts hooks;
  int newSessions = 0;
  auto recorder = std::make_shared<FakeShellPorts>();
  recorder->createConversation = [&] { ++newSessions; };
  FakeShellPorts::bindTo(recorder, hooks);
  int quits = 0;
  AppMenuCommands commands(app.state(), app.chatEngine(), app.settings(), hooks, true,
                           [&] { ++quits; });
  EXPECT_FALSE(commands.action(Command::newSession)->isEnabled());
  EXPECT_EQ(commands.action(Command::settings)->shortcut(), QKeySequence("Ctrl+,"));

  app.state().setIsAuthenticated(true);
  ASSERT_TRUE(commands.action(Command::newSession)->isEnabled());
  // A new conversation closes the open centre, which would hide it.
  app.state().setShowingDataAnalysis(true);
  commands.action(Command::newSession)->trigger();
  EXPECT_EQ(newSessions, 1);
  EXPECT_FALSE(app.state().showingDataAnalysis());

  // Settings close the centres first, then show the settings page without a tab.
  app.state().setShowingUsageCenter(true);
  app.state().setPreferencesJumpTab(QStringLiteral("about"));
  commands.action(Command::settings)->trigger();
  EXPECT_FALSE(app.state().showingUsageCenter());
  EXPECT_EQ(app.state().preferencesJumpTab(), std::nullopt);
  EXPECT_TRUE(app.state().showingPreferences());

  // The sidebar item says what it will do and switches the stored setting.
  app.settings().remove(MainWindowView::sidebarVisibleKey);
  EXPECT_EQ(commands.action(Command::sidebar)->text(), "隐藏侧栏");
  commands.action(Command::sidebar)->trigger();
  EXPECT_FALSE(app.settings().value(MainWindowView::sidebarVisibleKey).toBool());
  EXPECT_EQ(commands.action(Command::sidebar)->text(), "显示侧栏");
  commands.action(Command::sidebar)->trigger();
  EXPECT_EQ(commands.action(Command::sidebar)->text(), "隐藏侧栏");

  // Stopping follows the chat's pending turn.
  EXPECT_FALSE(commands.action(Command::stopReply)->isEnabled());
  EngineDriver::shown(app.chatEngine()).setIsPending(true);
  EXPECT_TRUE(commands.action(Command::stopReply)->isEnabled());
  commands.action(Command::stopReply)->trigger();
  EXPECT_FALSE(app.chatEngine().isPending());

  int searches = 0;
  QObject::connect(&commands, &AppMenuCommands::focusConversationSearch, [&] { ++searches; });
  commands.action(Command::searchSessions)->trigger();
  EXPECT_EQ(searches, 1);
  // The computer-use grants open through the app state's flag.
  EXPECT_EQ(commands.action(Command::computerUseGrants)->text(), "电脑操控授权…");
  commands.action(Command::computerUseGrants)->trigger();
  EXPECT_TRUE(app.state().showingComputerUseAuth());
  commands.action(Command::quit)->trigger();
  EXPECT_EQ(quits, 1);
}

// Without a tray on screen the main window is the only way to the tray's commands: its own
// menu carries them, with the tray's shortcut, and runs them as the tray does.
// Ctrl+Q quits from any of the app's windows, not only the main window the commands sit on.
TEST_F(AppMenuCommandsTest, CtrlQQuitsWhileAnotherWindowOfTheAppHasTheFocus) {
  AppServices& app = makeServices();
  ShellPorts hooks;
  int quits = 0;
  AppMenuCommands commands(app.state(), app.chatEngine(), app.settings(), hooks, true,
                           [&] { ++quits; });
  QWidget main;
  commands.attach(&main);
  main.show();
  QWidget chatWindow;
  chatWindow.setWindowTitle(QStringLiteral("AI 聊天"));
  chatWindow.show();
  chatWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&chatWindow));
  QTest::keyClick(&chatWindow, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  // Another command stays with its window.
  QTest::keyClick(&chatWindow, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
}

TEST_F(AppMenuCommandsTest, TheTraysCommandsAreTheWindowsToo) {
  AppServices& app = makeServices();
  app.state().setIsAuthenticated(true);
  ShellPorts hooks;
  AppMenuCommands commands(app.state(), app.chatEngine(), app.settings(), hooks, true, {});
  QList<MenuBarModel::Action> ran;
  bool floating = false;
  commands.setTrayCommands({
      .run =
          [&](MenuBarModel::Action action) {
            ran << action;
            if (action == MenuBarModel::Action::toggleFloatingWindow) floating = !floating;
          },
      .floatingWindowVisible = [&] { return floating; },
  });
  const struct {
    Command command;
    const char* title;
    MenuBarModel::Action action;
  } cases[] = {
      {Command::floatingWindow, "显示浮动窗口", MenuBarModel::Action::toggleFloatingWindow},
      {Command::chatWindow, "打开聊天窗口", MenuBarModel::Action::openChatWindow},
      {Command::skillStatus, "技能状态", MenuBarModel::Action::showSkillStatus},
      {Command::accessKeys, "访问密钥…", MenuBarModel::Action::showAccessKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(commands.action(c.command)->text(), QString::fromUtf8(c.title));
    commands.action(c.command)->trigger();
    EXPECT_EQ(ran.constLast(), c.action);
  }
  EXPECT_EQ(commands.action(Command::floatingWindow)->shortcut(), QKeySequence("Ctrl+H"));
  EXPECT_EQ(commands.action(Command::floatingWindow)->text(), "隐藏浮动窗口");

  // The skill centre opens in the main window, in place of the centre shown.
  app.state().setShowingUsageCenter(true);
  commands.action(Command::skillCentre)->trigger();
  EXPECT_FALSE(app.state().showingUsageCenter());
  EXPECT_TRUE(app.state().showingSkillStore());

  // The window's own menu lists every command.
  QWidget window;
  commands.attach(&window);
  for (const Command command : AppMenuCommands::allCommands)
    EXPECT_TRUE(window.actions().contains(commands.action(command))) << int(command);
}

}  // namespace
