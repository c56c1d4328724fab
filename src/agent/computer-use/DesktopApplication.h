#pragma once

#include <QString>
#include <QStringList>

// One installed application as its desktop entry describes it. The entry's id (its file name
// without ".desktop") stands for the bundle identifier of the grants and of app_launch.
struct DesktopApplication {
  QString id;
  // The name shown to the user (the Chinese name when the entry has one).
  QString name;
  // Every name the application is known by: the shown one, the untranslated one, the id.
  QStringList names;
  QString entryPath;
  QString icon;
  // The command line of Exec, field codes removed, split into program and arguments.
  QStringList command;
  QString startupWMClass;
  bool terminalEmulator = false;

  friend bool operator==(const DesktopApplication&, const DesktopApplication&) = default;
};
