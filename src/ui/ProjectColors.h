#pragma once

#include <QColor>

// The project pages' own colours that no theme role holds: the symbols of video, audio and
// archive files in the file list, and the badge of a running session, light and dark.
struct ProjectColors {
  QColor videoFile;
  QColor audioFile;
  QColor archiveFile;
  QColor runningBadge;

  static const ProjectColors& light();
  static const ProjectColors& dark();
  static const ProjectColors& forDarkMode(bool isDark);
};
