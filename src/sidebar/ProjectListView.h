#pragma once

#include "sidebar/SidebarEnvironment.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class NewProjectSheet;
class ProjectRow;
class QVBoxLayout;

// The list of the user's projects that the projects centre shows: one ProjectRow per project,
// the open one marked, and "新建项目", which opens the new-project sheet and registers what it
// hands back.
class ProjectListView : public QWidget {
  Q_OBJECT

 public:
  explicit ProjectListView(SidebarEnvironment environment, QWidget* parent = nullptr);

  QList<ProjectRow*> rows() const;
  // Opens the sheet (window-modal) and returns it.
  NewProjectSheet* openNewProjectSheet();
  void openProject(const QString& projectId);
  void startSession(const QString& projectId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  SidebarEnvironment env_;
  QVBoxLayout* list_;
  QList<QPointer<ProjectRow>> rows_;
};
