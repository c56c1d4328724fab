#pragma once

#include <QString>

#include <chrono>

class GeoClueLocator;

// The machine's camera and position as the device actions reach them; the app gives one, a test
// its own (a fake capture program, a locator on a private bus). Until given, those actions refuse.
struct DeviceAccess {
  // An ffmpeg-compatible capture program; empty: no camera can be reached.
  QString captureProgram;
  // The V4L2 device node; empty: the first /dev/video* present at the call.
  QString videoDevice;
  // The owner-only folder photos and movies are written to.
  QString mediaFolder;
  // Lives on the main thread; none: location is refused.
  GeoClueLocator* locator = nullptr;
  // How long one photo may take before the capture is stopped (SIGTERM, then SIGKILL).
  std::chrono::milliseconds photoLimit{10'000};
  // Past a movie's own length.
  std::chrono::milliseconds movieGrace{10'000};
  // How long the answer to a location request is waited for.
  std::chrono::milliseconds locationWait{15'000};
};
