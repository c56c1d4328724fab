#include "ui/ProjectColors.h"

const ProjectColors& ProjectColors::light() {
  static const ProjectColors colors{
      .videoFile = QColor(0xFF2D55),
      .audioFile = QColor(0x30B0C7),
      .archiveFile = QColor(0xA2845E),
      .runningBadge = QColor(0xC07D16),
  };
  return colors;
}

const ProjectColors& ProjectColors::dark() {
  static const ProjectColors colors{
      .videoFile = QColor(0xFF375F),
      .audioFile = QColor(0x40C8E0),
      .archiveFile = QColor(0xAC8E68),
      .runningBadge = QColor(0xE0A53A),
  };
  return colors;
}

const ProjectColors& ProjectColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}
