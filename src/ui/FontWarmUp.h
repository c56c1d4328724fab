#pragma once

#include <thread>

// Gets the fonts ready on a thread of its own while the main thread starts up, so the first
// text laid out finds them in place: fontconfig's configuration (its files parsed, the
// installed fonts scanned) from before the application object, then Qt's list of families
// once the application object exists. Destroying it waits for the thread.
class FontWarmUp {
 public:
  // Starts on fontconfig's configuration; made before the application object.
  static FontWarmUp configuration();
  // Goes on to Qt's list of families once `configuration` is done. Made after the application
  // object and destroyed before it.
  static FontWarmUp familyList(FontWarmUp configuration);

  FontWarmUp(FontWarmUp&&) = default;
  FontWarmUp& operator=(FontWarmUp&&) = default;

 private:
  explicit FontWarmUp(std::jthread thread) : thread_(std::move(thread)) {}

  std::jthread thread_;
};
