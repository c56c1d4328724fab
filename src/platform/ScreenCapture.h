#pragma once

#include "platform/ScreenCaptureResult.h"

class QString;

// Captures the whole screen into a PNG file. On X11 the system's capture grabs the primary
// screen; elsewhere (Wayland, no display) it fails with its reason rather than pretending.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // Writes a new file at `path`, never replacing an existing one; main thread.
  virtual ScreenCaptureResult captureToFile(const QString& path) = 0;

  // The system's capture, shared by the whole process.
  static ScreenCapture& system();
};
