#include "app/HotkeyManager.h"

#include "core/AppLogger.h"

HotkeyManager::~HotkeyManager() {
  if (!eventHandler) return;
  eventHandler.reset();
  AppLogger::shared().log(QStringLiteral("HotkeyManager"), QStringLiteral("事件处理器已卸载"));
}
