#pragma once

#include "app/MenuBarModel.h"

#include <QObject>

#include <functional>

class AppState;
class QAction;
class QWidget;
class SettingsStore;
class WebSocketChatService;
struct ShellPorts;

// The app's menu commands, as actions with Ctrl shortcuts that the main window carries: a new
// session, the document window, settings, the session search, stopping a reply, showing or
// hiding the sidebar, the computer-use grants, and quitting; and the tray menu's commands (the
// floating window, the small chat window, the skill centre and status, the access keys), since
// a Linux desktop may show no tray and has no global menu bar. Each is disabled while its rule says
// so, re-evaluated whenever the app state, the chat or the sidebar setting changes.
class AppMenuCommands : public QObject {
  Q_OBJECT

 public:
  enum class Command {
    newSession,
    openDocument,
    settings,
    searchSessions,
    stopReply,
    sidebar,
    computerUseGrants,
    floatingWindow,
    chatWindow,
    skillCentre,
    skillStatus,
    accessKeys,
    quit
  };
  static constexpr Command allCommands[] = {Command::newSession,
                                            Command::openDocument,
                                            Command::settings,
                                            Command::searchSessions,
                                            Command::stopReply,
                                            Command::sidebar,
                                            Command::computerUseGrants,
                                            Command::floatingWindow,
                                            Command::chatWindow,
                                            Command::skillCentre,
                                            Command::skillStatus,
                                            Command::accessKeys,
                                            Command::quit};

  // What the rules read.
  struct RuleInputs {
    bool signedIn = false;
    // The stored "side_panel_container" (read once per process; on when missing).
    bool sidePanelContainer = true;
    bool chatPending = false;
  };
  static bool isEnabled(Command command, const RuleInputs& inputs);

  // `quit` asks the app to quit (the quit waits for open editors).
  AppMenuCommands(AppState& state, WebSocketChatService& engine, SettingsStore& settings,
                  const ShellPorts& hooks, bool sidePanelContainer, std::function<void()> quit,
                  QObject* parent = nullptr);

  QAction* action(Command command) const;
  // The tray's commands, run as the tray menu runs them; whether the floating window shows.
  struct TrayCommands {
    std::function<void(MenuBarModel::Action)> run;
    std::function<bool()> floatingWindowVisible;
  };
  void setTrayCommands(TrayCommands commands);
  // Puts the actions on `window`, so their shortcuts work while it is active.
  void attach(QWidget* window) const;

 Q_SIGNALS:
  // "搜索会话": the sidebar's search field takes the focus.
  void focusConversationSearch();

 private:
  void refresh();
  void trigger(Command command);
  void runTray(MenuBarModel::Action action);

  AppState& state_;
  WebSocketChatService& engine_;
  SettingsStore& settings_;
  const ShellPorts& hooks_;
  const bool sidePanelContainer_;
  std::function<void()> quit_;
  TrayCommands tray_;
  QList<QAction*> actions_;
};
