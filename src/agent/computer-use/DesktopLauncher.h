#pragma once

#include <QString>

struct DesktopApplication;

// Starting applications and handing files to the desktop. Main thread for opening and
// revealing; launching from any thread.
class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;

  // Opens the file or folder with its default application; whether the desktop took it.
  virtual bool open(const QString& path) = 0;
  // Shows the item selected in the file manager (its folder where none can select).
  virtual bool reveal(const QString& path) = 0;
  // Starts the application's command, without a shell; the reason when it did not start.
  virtual QString launch(const DesktopApplication& app) = 0;

  // The desktop's own: xdg-open, the file manager over D-Bus, a detached process.
  static DesktopLauncher& system();
};
