#pragma once

class ComputerUseGate;
class DesktopApplications;
class DesktopControl;
class DesktopLauncher;
class ScreenshotService;

// What the actions that look at and drive the desktop work with; the app makes one
// (`ComputerUseServices`), a test its own over a real or fake desktop.
struct ComputerUse {
  DesktopControl& desktop;
  DesktopApplications& applications;
  ComputerUseGate& gate;
  ScreenshotService& screenshots;
  DesktopLauncher& launcher;
};
