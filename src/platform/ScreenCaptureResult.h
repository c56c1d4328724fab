#pragma once

#include <QString>

#include <optional>

// What one screen capture gave: the PNG written at the path asked for, with the picture's
// size in words ("1920x1080"), or the reason why there is none.
struct ScreenCaptureResult {
  bool success = false;
  std::optional<QString> path;
  std::optional<QString> sizeText;
  // Why the capture failed; empty after a success.
  QString failure;

  friend bool operator==(const ScreenCaptureResult&, const ScreenCaptureResult&) = default;
};
