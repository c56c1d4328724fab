#include "app/MenuBarManager.h"

#include "platform/SharedInstance.h"

#include "platform/SettingsStore.h"

MenuBarManager::MenuBarManager(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  setVisibleField(settings_.value(settingKey, false).toBool());
}

void MenuBarManager::setFloatingWindowVisible(bool visible) {
  setVisibleField(visible);
  settings_.setValue(settingKey, visible);
}

MenuBarManager& MenuBarManager::shared() {
  return SharedInstance<MenuBarManager>::installed("MenuBarManager");
}
