#pragma once

// The appearance a view test draws in, and its pictures: saved as <name>.png in
// VELTO_SCREENSHOT_DIR when that is set.
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

inline void setViewTheme(bool dark) {
  ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
  ThemeManager::shared().updateTheme();
}

inline bool saveViewShot(const QImage& picture, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return true;
  QDir().mkpath(dir);
  return picture.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

inline bool shootView(QWidget& widget, const QString& name) {
  QApplication::processEvents();
  return saveViewShot(widget.grab().toImage(), name);
}
