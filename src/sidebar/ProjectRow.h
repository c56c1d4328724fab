#pragma once

#include "chat/sessions/ProjectContainer.h"
#include "sidebar/SidebarItemRow.h"

#include <QPointer>

class AppState;
class ContainerService;
class KitButton;
class KitConfirmSheet;
class KitMenu;
class KitTextField;
class QDialog;
class QLineEdit;
class ThemeManager;

// One project of a list of projects: a folder symbol, its name and its session count, which
// turns into a "new session here" button under the pointer. A click opens the project
// (opened()); the context menu starts a session in it, opens its folder in the file manager (or,
// where nothing opens it, shows its path to copy), renames it in a small sheet and deletes it
// after a confirmation. Renaming and deleting go through the container service; what opening and
// a new session do is the list's.
class ProjectRow : public SidebarItemRow {
  Q_OBJECT

 public:
  ProjectRow(const ProjectContainer& project, bool isActive, ContainerService& containers,
             AppState& state, ThemeManager& theme, QWidget* parent = nullptr);

  const ProjectContainer& project() const { return project_; }
  // The trailing text: the session count when not hovered and at least 1, else empty.
  QString countText() const;
  // The name as drawn at the present width: the count or the button keep their room and the
  // name is cut at its end, the whole name then its tooltip.
  QString shownName() const;

  KitMenu* makeContextMenu(QWidget* parent = nullptr);
  void openFolder();
  // The rename sheet, opened with the current name.
  QDialog* startRename();
  QLineEdit* renameField() const;
  KitButton* renameSaveButton() const;
  void saveRename();
  // Asks over the window whether to delete; "删除" deletes. Returns the open sheet.
  KitConfirmSheet* requestDelete();
  void confirmDelete();

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Where the name is drawn, left of the count or of the hover button.
  QRectF nameBox() const;
  ProjectContainer project_;
  ContainerService& containers_;
  AppState& state_;
  QPointer<QDialog> renameSheet_;
  QPointer<KitTextField> renameField_;
  QPointer<KitButton> renameSave_;
  QPointer<KitConfirmSheet> deleteBox_;
};
