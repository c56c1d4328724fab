#pragma once

#include "app/MenuBarModel.h"
#include "app/ShellConfirmation.h"
#include "core/ObservableField.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class AppState;
class MainWindowManager;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class SettingsStore;
class UpdateCheckService;

// The app's menu-bar item: a tray icon whose menu greets the user, switches the floating
// mascot window, opens the main window, the small chat window and the preferences, shows the
// version, checks for and installs updates, shows the services' health and quits. The menu is
// built anew at set-up, on every change of the five values it watches and after the
// floating-window switch. It also holds whether the floating window is to be shown
// ("floating_window_visible", false when missing; every assignment is stored at once). Main
// thread.
class MenuBarManager : public QObject {
  Q_OBJECT
  VELTO_OBSERVABLE(bool, isFloatingWindowVisible, setVisibleField, false)

 public:
  static inline const QString settingKey = QStringLiteral("floating_window_visible");
  static constexpr std::chrono::milliseconds hideDelay{80};
  static constexpr std::chrono::milliseconds preferencesDelay{100};

  struct Collaborators {
    UpdateCheckService& updates;
    MainWindowManager& windows;
    // Asks the app to quit (it may wait for open editors).
    std::function<void()> quit;
    ConfirmAsker confirm;
    // The mascot's animation, started and stopped with the floating window.
    std::function<void()> startMascot;
    std::function<void()> stopMascot;
  };

  explicit MenuBarManager(SettingsStore& settings, QObject* parent = nullptr);
  ~MenuBarManager() override;

  // The app's instance; fails loudly before the app made it.
  static MenuBarManager& shared();

  void setFloatingWindowVisible(bool visible);

  // Makes the tray icon and its menu and follows the state; once.
  void setup(AppState& state, Collaborators collaborators);
  void rebuildMenu();
  MenuBarModel::Inputs menuInputs() const;

  // The menu's actions.
  void toggleFloatingWindow();
  void openMainWindow();
  // The small chat window: made by `chatWindowOpener` on first use and brought to the front
  // afterwards; the app state learns it is open. Its menu entry and a middle click on the icon
  // reach it.
  void openChatWindow();
  std::function<void()> chatWindowOpener;
  // The "技能状态" window: brought forward, or made by `skillStatusOpener`.
  void showSkillStatus();
  std::function<void()> skillStatusOpener;
  // The access keys of external AI tools: their section of the settings.
  std::function<void()> accessKeysOpener;
  // The preferences inside the main window, at `tab` (none clears the jump).
  void openPreferences(const std::optional<QString>& tab = std::nullopt);
  // The confirmation before a staged update is installed; without one, the "about" tab.
  void installUpdateFromMenu();

  QSystemTrayIcon* trayIcon() const { return tray_.get(); }
  QMenu* menu() const { return menu_.get(); }
  // Runs a command of the tray menu; the main window's own menu offers the same commands.
  void run(MenuBarModel::Action action);

 private:
  QWidget* floatingWindow() const;

  SettingsStore& settings_;
  QPointer<AppState> state_;
  std::unique_ptr<Collaborators> collaborators_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  // A hide of the floating window still waiting; switching it on again cancels it.
  QTimer* pendingHide_ = nullptr;
};
