#pragma once

#include <functional>
#include <utility>

class QObject;

// Whether the shared theme manager shows the dark appearance.
bool sharedThemeIsDark();
// Calls `changed` after each change of the shared theme manager's colours, while `receiver`
// lives.
void followSharedTheme(QObject* receiver, std::function<void()> changed);

// A view family's colour set that reads the shared theme manager: `Colours` gives
// `forDarkMode(bool)` and gains `current()` and `followTheme(receiver, changed)` from here.
template <typename Colours>
struct ThemeFollowingColours {
  // The colours for the shared theme manager's appearance.
  static Colours current() { return Colours::forDarkMode(sharedThemeIsDark()); }
  // Calls `changed` after each change of the shared theme manager's colours, while `receiver`
  // lives.
  static void followTheme(QObject* receiver, std::function<void()> changed) {
    followSharedTheme(receiver, std::move(changed));
  }
};
