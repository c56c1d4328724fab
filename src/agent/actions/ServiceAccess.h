#pragma once

#include "agent/actions/DeviceAccess.h"

class DesktopNotifier;
class ServerlessAPIClient;
class SettingsStore;

// What the outward and device actions (upload, Feishu updates, notifications, camera, location)
// work with; the app gives one, a test its own against the fake service. Until given, those
// actions refuse.
class ServiceAccess {
 public:
  virtual ~ServiceAccess() = default;

  // The service client: main thread, its token and headers from any; none: not signed in.
  virtual ServerlessAPIClient* client() const = 0;
  // The image shrinking limits; none: uploads are sent as they are.
  virtual const SettingsStore* settings() const = 0;
  // Main thread; none: no notifications.
  virtual DesktopNotifier* notifier() const = 0;
  // The camera and the position.
  virtual const DeviceAccess& devices() const = 0;
};

class NullServiceAccess final : public ServiceAccess {
 public:
  ServerlessAPIClient* client() const override { return nullptr; }
  const SettingsStore* settings() const override { return nullptr; }
  DesktopNotifier* notifier() const override { return nullptr; }
  const DeviceAccess& devices() const override { return devices_; }

 private:
  DeviceAccess devices_;
};
