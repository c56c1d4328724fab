#pragma once

#include "web/host/PanelOwner.h"

#include <QToolButton>

#include <optional>

class OfficeWorkspace;

// "打开、新建和最近文件": open, open in a window of its own, the three new kinds and the recent
// files. The menu is made again each time it opens, so the recent files are current.
class OfficeFilesMenu : public QToolButton {
  Q_OBJECT

 public:
  OfficeFilesMenu(OfficeWorkspace& workspace, bool workspaceWindow,
                  std::optional<PanelOwner> owner = std::nullopt, QWidget* parent = nullptr);

  // The menu's entries as they would show now, in order ("" for the divider).
  QStringList entries() const;
  QMenu* buildMenu();

 private:
  OfficeWorkspace& workspace_;
  const bool workspaceWindow_;
  const std::optional<PanelOwner> owner_;
};
