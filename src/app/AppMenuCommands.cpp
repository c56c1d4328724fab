#include "app/AppMenuCommands.h"

#include "app/MainWindowView.h"
#include "app/ShellPorts.h"
#include "chat/engine/ChatEngine.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"

#include <QAction>
#include <QWidget>

namespace {

struct CommandSpec {
  const char* title;
  QKeySequence shortcut;
};

CommandSpec specOf(AppMenuCommands::Command command) {
  using Command = AppMenuCommands::Command;
  switch (command) {
    case Command::newSession:
      return {"新建会话", QKeySequence(Qt::CTRL | Qt::Key_N)};
    case Command::openDocument:
      return {"打开文档窗口…", QKeySequence(Qt::CTRL | Qt::Key_O)};
    case Command::settings:
      return {"设置…", QKeySequence(Qt::CTRL | Qt::Key_Comma)};
    case Command::searchSessions:
      return {"搜索会话", QKeySequence(Qt::CTRL | Qt::Key_F)};
    case Command::stopReply:
      return {"停止生成", QKeySequence(Qt::CTRL | Qt::Key_Period)};
    case Command::sidebar:
      // Control-Command-S elsewhere; Ctrl stands in for Command, and Alt for Control.
      return {"隐藏侧栏", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)};
    case Command::computerUseGrants:
      return {"电脑操控授权…", QKeySequence()};
    case Command::floatingWindow:
      return {"显示浮动窗口", QKeySequence(Qt::CTRL | Qt::Key_H)};
    case Command::chatWindow:
      return {"打开聊天窗口", QKeySequence()};
    case Command::skillCentre:
      return {"技能中心", QKeySequence()};
    case Command::skillStatus:
      return {"技能状态", QKeySequence()};
    case Command::accessKeys:
      return {"访问密钥…", QKeySequence()};
    case Command::quit:
      return {"退出", QKeySequence(Qt::CTRL | Qt::Key_Q)};
  }
  return {"", {}};
}

}  // namespace

bool AppMenuCommands::isEnabled(Command command, const RuleInputs& in) {
  switch (command) {
    case Command::openDocument:
      return in.signedIn && in.sidePanelContainer;
    case Command::stopReply:
      return in.chatPending;
    case Command::quit:
    case Command::floatingWindow:
    case Command::chatWindow:
    case Command::skillStatus:
      return true;
    case Command::skillCentre:
    case Command::accessKeys:
    case Command::newSession:
    case Command::settings:
    case Command::searchSessions:
    case Command::sidebar:
    case Command::computerUseGrants:
      return in.signedIn;
  }
  return false;
}

AppMenuCommands::AppMenuCommands(AppState& state, WebSocketChatService& engine,
                                 SettingsStore& settings, const ShellPorts& hooks,
                                 bool sidePanelContainer, std::function<void()> quit,
                                 QObject* parent)
    : QObject(parent),
      state_(state),
      engine_(engine),
      settings_(settings),
      hooks_(hooks),
      sidePanelContainer_(sidePanelContainer),
      quit_(std::move(quit)) {
  for (const Command command : allCommands) {
    const CommandSpec spec = specOf(command);
    auto* action = new QAction(QString::fromUtf8(spec.title), this);
    action->setShortcut(spec.shortcut);
    // Quitting is the app's, whichever of its windows has the focus (the "AI 聊天" window, a
    // document window); the others act on the main window they sit on.
    action->setShortcutContext(command == Command::quit ? Qt::ApplicationShortcut
                                                        : Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, command] { trigger(command); });
    actions_.append(action);
  }
  connect(&state_, &AppState::isAuthenticatedChanged, this, &AppMenuCommands::refresh);
  connect(&engine_, &WebSocketChatService::isPendingChanged, this, &AppMenuCommands::refresh);
  connect(&settings_, &SettingsStore::valueChanged, this, [this](const QString& key) {
    if (key == MainWindowView::sidebarVisibleKey) refresh();
  });
  refresh();
}

QAction* AppMenuCommands::action(Command command) const {
  return actions_.value(int(command));
}

void AppMenuCommands::attach(QWidget* window) const {
  window->addActions(actions_);
}

void AppMenuCommands::setTrayCommands(TrayCommands commands) {
  tray_ = std::move(commands);
  refresh();
}

void AppMenuCommands::refresh() {
  const RuleInputs inputs{state_.isAuthenticated(), sidePanelContainer_, engine_.isPending()};
  for (const Command command : allCommands) action(command)->setEnabled(isEnabled(command, inputs));
  const bool sidebarVisible = settings_.value(MainWindowView::sidebarVisibleKey, true).toBool();
  action(Command::sidebar)
      ->setText(sidebarVisible ? QStringLiteral("隐藏侧栏") : QStringLiteral("显示侧栏"));
  const bool floating = tray_.floatingWindowVisible && tray_.floatingWindowVisible();
  action(Command::floatingWindow)
      ->setText(floating ? QStringLiteral("隐藏浮动窗口") : QStringLiteral("显示浮动窗口"));
}

void AppMenuCommands::runTray(MenuBarModel::Action action) {
  if (tray_.run) tray_.run(action);
  refresh();
}

void AppMenuCommands::trigger(Command command) {
  switch (command) {
    case Command::newSession:
      // The new conversation is shown, as from the sidebar: an open centre would hide it.
      state_.closeAllCenters();
      hooks_.arrivals->createConversation();
      return;
    case Command::openDocument:
      hooks_.officeWorkspace->showOfficeOpenPanel();
      return;
    case Command::settings:
      if (!state_.showingPreferences()) state_.closeAllCenters();
      state_.setPreferencesJumpTab(std::nullopt);
      state_.setShowingPreferences(true);
      return;
    case Command::searchSessions:
      Q_EMIT focusConversationSearch();
      return;
    case Command::computerUseGrants:
      state_.setShowingComputerUseAuth(true);
      return;
    case Command::stopReply:
      engine_.stop();
      return;
    case Command::sidebar:
      settings_.setValue(MainWindowView::sidebarVisibleKey,
                         !settings_.value(MainWindowView::sidebarVisibleKey, true).toBool());
      return;
    case Command::floatingWindow:
      runTray(MenuBarModel::Action::toggleFloatingWindow);
      return;
    case Command::chatWindow:
      runTray(MenuBarModel::Action::openChatWindow);
      return;
    case Command::skillStatus:
      runTray(MenuBarModel::Action::showSkillStatus);
      return;
    case Command::accessKeys:
      runTray(MenuBarModel::Action::showAccessKeys);
      return;
    case Command::skillCentre:
      // The skill centre takes the main window's centre pane, as the other centres do.
      if (!state_.showingSkillStore()) state_.closeAllCenters();
      state_.setShowingSkillStore(true);
      return;
    case Command::quit:
      if (quit_) quit_();
      return;
  }
}
