#pragma once

#include "agent/actions/DeviceAccess.h"

class DesktopNotifier;
class ServerlessAPIClient;
class SettingsStore;

// What the outward and device actions (upload, Feishu updates, notifications, camera, location)
// work with; the app gives one, a test its own against the fake service. Until given, those
// actions refuse.
struct ServiceAccess {
  ServerlessAPIClient* client = nullptr;    // main thread; its token and headers from any
  const SettingsStore* settings = nullptr;  // the image shrinking limits
  DesktopNotifier* notifier = nullptr;      // main thread; none: no notifications
  DeviceAccess devices;                     // the camera and the position
};
