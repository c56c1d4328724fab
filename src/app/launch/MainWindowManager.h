#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

#include <QWidget>

// The process's record of the main window: it makes the window when none is open and brings
// it forward. The window is held through a QPointer, so a closed (deleted) window is never
// used: the next opening makes a new one. Main thread.
class MainWindowManager : public QObject {
  Q_OBJECT
  // True once a window was adopted; never false again.
  VELTO_OBSERVABLE(bool, isOpen, setIsOpen, false)

 public:
  using WindowFactory = std::function<QWidget*()>;

  explicit MainWindowManager(WindowFactory makeWindow, QObject* parent = nullptr);
  ~MainWindowManager() override;

  // The app's instance; fails loudly before the app made it.
  static MainWindowManager& shared();

  // Shows the main window, making it when none is open, and brings the app forward.
  void openMainWindow();
  // Brings the windows the app has on screen forward (the main window first); makes none.
  void activateApp();
  // How the next window is made; the one open stays.
  void setWindowFactory(WindowFactory makeWindow) { makeWindow_ = std::move(makeWindow); }
  // Tells the observers of new windows about the open one, as if it were new: the signed-in
  // program put its view in the window the launch showed.
  void announceWindow();
  // Closes and deletes the window now, if one is open.
  void discardWindow();
  // Records `window` as the main window; `isOpen` turns true on the next turn, so its
  // observers never run while the window is being set up.
  void adoptWindow(QWidget* window);

  QWidget* mainWindow() const { return mainWindow_; }
  // True the first time only: the first signed-out window of the program rehearses the working
  // layout off screen (MainWindowView), and what that warms stays for every later window.
  bool claimWorkingAreaRehearsal() { return !std::exchange(workingAreaRehearsed_, true); }

 Q_SIGNALS:
  // A new main window was made (the menu commands attach to it).
  void windowCreated(QWidget* window);

 private:
  WindowFactory makeWindow_;
  QPointer<QWidget> mainWindow_;
  bool workingAreaRehearsed_ = false;
};
