#pragma once

#include <QString>

// What the build stamps into the app: the short version string, the build number
// (sent to the service as a header), the commit it was built from and the day (YYYY-MM-DD).
struct BuildInfo {
  static QString shortVersion();
  static QString buildNumber();
  static QString buildSHA();
  static QString buildDate();
};
