#pragma once

#include <QString>

// How the phone login describes this machine to the service.
struct DeviceDescription {
  // Always "macOS": the service knows the client by that name.
  QString osType;
  QString osVersion;
  QString machineName;

  friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};
