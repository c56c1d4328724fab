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

// With a screenshot folder set, what `draw(dark)` gives in the light and then the dark theme,
// saved as "<name>-light.png" and "<name>-dark.png"; true when none is set or both were saved.
template <class Draw>
inline bool saveScreenshotsInBothThemes(const QString& name, Draw draw) {
  if (screenshotFolder().isEmpty()) return true;
  bool saved = true;
  for (const bool dark : {false, true}) {
    const QImage picture = draw(dark);
    saved = saveScreenshot(picture, name + (dark ? QStringLiteral("-dark.png")
                                                 : QStringLiteral("-light.png"))) &&
            saved;
  }
  return saved;
}
