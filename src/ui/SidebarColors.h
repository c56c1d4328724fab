#pragma once

#include <QColor>

// The sidebar's own looks that no general role holds: the soft blue behind a project's chip
// and the new-project sheet's badge, and the amber of a notice that warns without refusing.
struct SidebarColors {
  QColor projectTint;
  QColor noticeWarning;

  static const SidebarColors& light();
  static const SidebarColors& dark();
  static const SidebarColors& forDarkMode(bool isDark);
};
