#pragma once

// Where a view test's pictures go: VELTO_SCREENSHOT_DIR when that is set, a folder that is
// made when it does not exist yet (a fresh clone has no such folder).
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

inline QString screenshotFolder() {
  return qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
}

// Saves `picture` as `fileName` in the screenshot folder; true when none is set or it was
// saved. A folder that cannot be made is named on stderr and nothing is saved.
inline bool saveScreenshot(const QImage& picture, const QString& fileName) {
  const QString folder = screenshotFolder();
  if (folder.isEmpty()) return true;
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "screenshot folder %s cannot be made; %s is not saved\n",
                 qUtf8Printable(folder), qUtf8Printable(fileName));
    return false;
  }
  return picture.save(QDir(folder).filePath(fileName));
}
