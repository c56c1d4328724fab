#pragma once

#include "workspace/projects/ProjectFilesStore.h"

#include <QColor>
#include <QWidget>

#include <functional>

class HoverFade;
class KitMenu;
struct ProjectViewEnvironment;

// One file of the project-files popover: kind icon, name, size and the agent's summary or the
// file's folder; tinted while hovered and while its file is the one the preview shows. A click
// opens the preview; the context menu opens, reveals or copies the file.
class ProjectFileRow : public QWidget {
  Q_OBJECT

 public:
  struct Kind {
    QString symbol;
    QColor color;
  };
  ProjectFileRow(ProjectViewEnvironment& env, ProjectFileItem item, QColor brand,
                 std::function<void()> onSelect, QWidget* parent = nullptr);

  // The icon and colour of a file by its last extension, case ignored.
  static Kind kindOf(const QString& rel, bool dark);
  // The second line: the summary, else the folder part and the size joined by " · ".
  static QString detailText(const ProjectFileItem& item);
  static QString toolTipText(const ProjectFileItem& item);
  // The file's name as drawn at the present width: cut in the middle, so that its extension
  // stays, where the size beside it leaves too little room; the tooltip holds the whole path.
  QString shownName() const;

  const ProjectFileItem& item() const { return item_; }
  bool isActive() const;
  bool isHovering() const;
  void select();
  void openWithSystem();
  void revealInFileManager();
  void copyPath();
  // The context menu, opened under the row (above it near the window's bottom edge).
  KitMenu* openMenu();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ProjectViewEnvironment& env_;
  ProjectFileItem item_;
  QColor brand_;
  std::function<void()> onSelect_;
  HoverFade* hover_;
};
