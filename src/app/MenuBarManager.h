#pragma once

#include "core/ObservableField.h"

#include <QObject>

class SettingsStore;

// The owner of the app's menu-bar item. Today it holds what start-up and the reopen of the app
// read of it: whether the floating mascot window is to be shown ("floating_window_visible",
// false when missing, so a first launch starts without it; every assignment is stored at
// once). The status item and its menu join it with the menu-bar item itself.
class MenuBarManager : public QObject {
  Q_OBJECT
  VELTO_OBSERVABLE(bool, isFloatingWindowVisible, setVisibleField, false)

 public:
  static inline const QString settingKey = QStringLiteral("floating_window_visible");

  explicit MenuBarManager(SettingsStore& settings, QObject* parent = nullptr);

  // The app's instance; fails loudly before the app made it.
  static MenuBarManager& shared();

  void setFloatingWindowVisible(bool visible);
  void toggle() { setFloatingWindowVisible(!isFloatingWindowVisible()); }

 private:
  SettingsStore& settings_;
};
