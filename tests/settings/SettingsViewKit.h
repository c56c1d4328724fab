#pragma once

#include "SettingsTestBed.h"

#include "settings/native/AboutPrefsTab.h"
#include "settings/native/GeneralPrefsTab.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

// What the settings view tests share: the general tab over the rig's services, and the
// picture of a widget when VELTO_SCREENSHOT_DIR names a folder.
namespace SettingsViewKit {

inline GeneralPrefsTab* generalTab(SettingsRig& rig) {
  return new GeneralPrefsTab({
      .state = *rig.state,
      .theme = ThemeManager::shared(),
      .config = *rig.config,
      .defaults = *rig.settings,
      .bridge = *rig.bridge,
      .grants = *rig.grants,
      .connectionText = [&rig] { return rig.adapter->connectionText(); },
      .makeVoicePicker = {},
  });
}

// The about tab of a 2.3.0 build over `updates`.
inline AboutPrefsTab* aboutTab(UpdateCheckService& updates) {
  return new AboutPrefsTab({.updates = updates,
                            .theme = ThemeManager::shared(),
                            .version = QStringLiteral("2.3.0"),
                            .build = QStringLiteral("230"),
                            .buildDate = QStringLiteral("2026-12-01"),
                            .buildSHA = QStringLiteral("a1b2c3d"),
                            .retryDownload = {}});
}

inline void shoot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QApplication::processEvents();
  EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

}  // namespace SettingsViewKit
