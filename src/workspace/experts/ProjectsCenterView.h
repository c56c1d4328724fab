#pragma once

#include "workspace/experts/MineCentreView.h"

#include <QPointer>

#include <optional>

struct CompanyProject;
struct PersonalCentreEnvironment;
struct ProjectContainer;

// The centre of the user's projects: the company projects (with the to-dos row) and the local
// projects in the list column, beside the to-dos or company project's page of the projects
// site, the opened local project's sessions, or a placeholder.
class ProjectsCenterView : public MineCentreView {
  Q_OBJECT

 public:
  explicit ProjectsCenterView(PersonalCentreEnvironment& env, QWidget* parent = nullptr);

  qsizetype projectCount() const;
  std::optional<QString> selectedProjectId() const;
  std::optional<CompanyProject> selectedCompanyProject() const;
  std::optional<QString> webDetailPath() const;
  // The detail pane's widget.
  QWidget* detail() const { return detailWidget_; }

  // The main window's controls lie over the detail's trailing corner when `trailing` is not
  // zero; a detail that can make room (a local project's page) is told, also when it is new.
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);
  void reload(const QString& trigger);
  void openProject(const ProjectContainer& project);
  void newSessionInProject(const ProjectContainer& project);
  void createLocalProject();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildRows();
  void followSelection();

  QPointer<QWidget> detailWidget_;
  QString detailKey_;
  int trailingInset_ = 0;
};
