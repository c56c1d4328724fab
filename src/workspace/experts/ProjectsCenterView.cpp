#include "workspace/experts/ProjectsCenterView.h"

#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "state/AppState.h"
#include "ui/CentreLoadState.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/CompanyProjectRows.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/experts/MineColumn.h"
#include "workspace/experts/PersonalCentreEnvironment.h"

#include <QVBoxLayout>

ProjectsCenterView::ProjectsCenterView(PersonalCentreEnvironment& env, QWidget* parent)
    : MineCentreView(
          env, QStringLiteral("我的项目"), QStringLiteral("刷新项目列表"),
          [this] { reload(QStringLiteral("refresh")); }, parent) {
  setObjectName(QStringLiteral("ProjectsCenterView"));
  column_->addAction(new MineColumnButton(
      env_.theme, QStringLiteral("plus"), QStringLiteral("新建本机项目"),
      [this] { createLocalProject(); }, column_));

  const auto refresh = [this] {
    rebuildRows();
    followSelection();
  };
  CompanyProjectsService& company = env_.companyProjects;
  connect(&company, &CompanyProjectsService::stateChanged, this, [this, refresh] {
    // A tenant reset empties the section; the new tenant's projects are asked for at once.
    if (!env_.companyProjects.state()) env_.companyProjects.refresh(QStringLiteral("tenant"));
    refresh();
  });
  connect(&company, &CompanyProjectsService::isLoadingChanged, this, refresh);
  connect(&company, &CompanyProjectsService::overdueTodosChanged, this, refresh);
  connect(&env_.containers, &ContainerService::projectsChanged, this, refresh);
  connect(&env_.containers, &ContainerService::isLoadingChanged, this,
          [this] { refresh_->setEnabled(!env_.containers.isLoading()); });
  connect(&env_.state, &AppState::openedProjectIdChanged, this, refresh);
  connect(&env_.state, &AppState::openedCompanyProjectIdChanged, this, refresh);
  connect(&env_.state, &AppState::showingMyTodosChanged, this, refresh);
  connect(&env_.theme, &ThemeManager::themeChanged, this, refresh);
  refresh_->setEnabled(!env_.containers.isLoading());
  refresh();
  // The company section is what the centre asks the service for first.
  followCentreLoadState(
      *this, &company,
      [this] {
        const CompanyProjectsService::State& state = env_.companyProjects.state();
        if (state && state->kind == CompanyProjectsOutcome::Kind::failed)
          return CentreLoadState::failed;
        if (!state || env_.companyProjects.isLoading()) return CentreLoadState::loading;
        return projectCount() > 0 ? CentreLoadState::loaded : CentreLoadState::empty;
      },
      &CompanyProjectsService::stateChanged, &CompanyProjectsService::isLoadingChanged);
}

qsizetype ProjectsCenterView::projectCount() const {
  const CompanyProjectsService::State& state = env_.companyProjects.state();
  const qsizetype company =
      state && state->kind == CompanyProjectsOutcome::Kind::items ? state->items.size() : 0;
  return env_.containers.projects().size() + company;
}

std::optional<QString> ProjectsCenterView::selectedProjectId() const {
  const std::optional<QString> opened = env_.state.openedProjectId();
  if (!opened) return std::nullopt;
  for (const ProjectContainer& project : env_.containers.projects())
    if (project.id == *opened) return opened;
  return std::nullopt;
}

std::optional<CompanyProject> ProjectsCenterView::selectedCompanyProject() const {
  const std::optional<QString> opened = env_.state.openedCompanyProjectId();
  const CompanyProjectsService::State& state = env_.companyProjects.state();
  if (!opened || !state || state->kind != CompanyProjectsOutcome::Kind::items) return std::nullopt;
  for (const CompanyProject& project : state->items)
    if (project.id == *opened) return project;
  return std::nullopt;
}

std::optional<QString> ProjectsCenterView::webDetailPath() const {
  if (env_.state.showingMyTodos() &&
      env_.companyProjects.outcome().kind == CompanyProjectsOutcome::Kind::items)
    return QStringLiteral("/my/todos");
  if (const std::optional<CompanyProject> project = selectedCompanyProject())
    return CompanyProjectsService::projectPath(project->id);
  return std::nullopt;
}

void ProjectsCenterView::reload(const QString& trigger) {
  env_.containers.loadProjects();
  env_.companyProjects.refresh(trigger);
}

void ProjectsCenterView::openProject(const ProjectContainer& project) {
  env_.state.closeAllCenters();
  env_.state.setShowingProjectsCenter(true);
  env_.state.setOpenedProjectId(project.id);
}

void ProjectsCenterView::newSessionInProject(const ProjectContainer& project) {
  env_.state.closeAllCenters();
  // The folder the agent may touch stays the shown session's until the switch to the new one
  // authorises the project's folder.
  AppState* state = &env_.state;
  env_.conversations.createConversation(
      project.id, std::nullopt,
      [state = QPointer<AppState>(state),
       id = project.id](const std::optional<Conversation>& created) {
        if (created || !state) return;
        AppLogger::shared().log(QStringLiteral("Container"),
                                QStringLiteral("项目内自动开会话失败，退回项目 L2 project=") + id);
        state->setOpenedProjectId(id);
      });
}

void ProjectsCenterView::createLocalProject() {
  if (!env_.newProjectSheet) return;
  env_.newProjectSheet(window(), guarded(this, [this](const QString& name, const QString& folder) {
                         env_.containers.createProject(
                             name, folder,
                             guarded(this, [this](const std::optional<ProjectContainer>& made) {
                               if (made) openProject(*made);
                             }));
                       }));
}

void ProjectsCenterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload(QStringLiteral("appear"));
}

void ProjectsCenterView::rebuildRows() {
  const CompanyProjectsOutcome outcome = env_.companyProjects.outcome();
  QList<QWidget*> rows;
  const qsizetype locals = env_.containers.projects().size();
  if (outcome.kind == CompanyProjectsOutcome::Kind::items) {
    rows.append(
        new MineSectionHeader(env_.theme, QStringLiteral("公司项目"), outcome.items.size()));
    AppState* state = &env_.state;
    rows.append(new MyTodosRow(env_.theme, env_.companyProjects.overdueTodos(),
                               env_.state.showingMyTodos(), [state] { state->openMyTodos(); }));
    const std::optional<CompanyProject> selected = selectedCompanyProject();
    for (const CompanyProject& project : outcome.items)
      rows.append(
          new CompanyProjectRow(env_.theme, project, selected && selected->id == project.id,
                                [state, id = project.id] { state->openCompanyProject(id); }));
  } else if (outcome.kind == CompanyProjectsOutcome::Kind::failed) {
    rows.append(new MineSectionHeader(env_.theme, QStringLiteral("公司项目"), 0));
    CompanyProjectsService* company = &env_.companyProjects;
    rows.append(new CompanyProjectsUnavailableRow(
        env_.theme, outcome.failure, env_.companyProjects.isLoading(),
        [company] { company->refresh(QStringLiteral("retry")); }));
  }
  if (outcome.kind != CompanyProjectsOutcome::Kind::noAccess)
    rows.append(new MineSectionHeader(env_.theme, QStringLiteral("本机项目"), locals));
  const std::optional<QString> selected = selectedProjectId();
  for (const ProjectContainer& project : env_.containers.projects())
    rows.append(env_.projectRow(project, selected && *selected == project.id,
                                guarded(this, [this, project] { openProject(project); }),
                                guarded(this, [this, project] { newSessionInProject(project); })));
  column_->setRows(rows);
  column_->setCount(projectCount());
}

void ProjectsCenterView::followSelection() {
  QString key;
  if (const std::optional<QString> path = webDetailPath())
    key = QStringLiteral("web:") + *path;
  else if (const std::optional<QString> project = selectedProjectId())
    key = QStringLiteral("project:") + *project;
  else
    key = env_.containers.projects().isEmpty() ? QStringLiteral("empty") : QStringLiteral("pick");
  if (detailWidget_ && key == detailKey_) return;
  // The old detail may hold what was clicked to get here; it goes once that click has returned.
  if (detailWidget_) {
    detail_->removeWidget(detailWidget_);
    detailWidget_->hide();
    detailWidget_->deleteLater();
  }
  detailKey_ = key;
  QWidget* shown = nullptr;
  if (key.startsWith(QLatin1String("web:")) && env_.sitePage)
    shown = env_.sitePage(key.mid(4));
  else if (key.startsWith(QLatin1String("project:")) && env_.projectPage)
    shown = env_.projectPage(key.mid(8));
  if (!shown && env_.containers.projects().isEmpty())
    shown =
        new MineEmptyDetail(env_.theme, QStringLiteral("folder"), QStringLiteral("还没有项目"),
                            QStringLiteral("项目把一组会话和一个本机文件夹绑在一起，AI "
                                           "在这个项目里的笔记也存在那儿。点右上角 ＋ 新建，或从 "
                                           "Finder 把文件夹拖到左侧栏。"));
  if (!shown)
    shown = new MineEmptyDetail(env_.theme, QStringLiteral("folder"), QStringLiteral("选一个项目"),
                                QStringLiteral("左边挑一个项目，这里显示它的会话。"));
  shown->setParent(this);
  detailWidget_ = shown;
  detail_->addWidget(shown);
  setWindowControlsInset(0, trailingInset_);
}

void ProjectsCenterView::setWindowControlsInset(int leading, int trailing) {
  Q_UNUSED(leading);  // the list column on the leading side has its own room above its title
  trailingInset_ = trailing;
  if (detailWidget_ &&
      detailWidget_->metaObject()->indexOfMethod("setWindowControlsInset(int,int)") >= 0)
    QMetaObject::invokeMethod(detailWidget_, "setWindowControlsInset", Q_ARG(int, 0),
                              Q_ARG(int, trailing));
}
