#pragma once

#include <QString>

class AppLogger;
class DesktopControl;
class IncidentRecorder;

// The permissions the agent's local actions need, probed without asking the user. On this
// desktop "screen recording" is granted when a pixel of the screen can be grabbed and
// "accessibility" when the X server's XTest answers; a Wayland session denies both. Nothing
// here guards files, so full disk access is always granted. Keeps no state.
class PermissionProbes {
 public:
  PermissionProbes(DesktopControl& desktop, AppLogger& logger);

  bool screenRecordingGranted() const;
  bool accessibilityGranted() const;
  static bool hasFullDiskAccess() { return true; }
  static QString stateText(bool granted);

  // One "permission_check" incident with the three states, plus one for each of screen
  // recording and full disk access that is missing.
  void recordStartupPermissionSnapshot(IncidentRecorder& incidents) const;
  // There is no system dialog to raise here; both only log.
  void requestScreenRecordingPermission() const;
  void openFullDiskAccessSettings() const;

 private:
  DesktopControl& desktop_;
  AppLogger& logger_;
};
