#include "sidebar/ProjectListView.h"

#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/Guarded.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/ProjectRow.h"
#include "sidebar/SidebarPaint.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QVBoxLayout* makeListFrame(QWidget* owner, const QString& title, QWidget* action) {
  auto* column = kitColumn(owner, {0, 38, 0, 0}, 8);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 0, 16, 0);
  auto* label = new QLabel(title, owner);
  label->setObjectName(QStringLiteral("listTitle"));
  label->setFont(appFont(17, QFont::DemiBold));
  header->addWidget(label);
  header->addStretch();
  if (action) header->addWidget(action);
  column->addLayout(header);
  auto* scroll = new QScrollArea(owner);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  auto* host = new QWidget(scroll);
  host->setAutoFillBackground(false);
  auto* list = kitColumn(host, {0, 4, 0, 4}, 2);
  list->addStretch(1);
  scroll->setWidget(host);
  host->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  return list;
}

void paintListBackground(QWidget* view, const ThemeManager& theme) {
  QPainter painter(view);
  painter.fillRect(view->rect(), ChromeColumnBackground::color(ChromeColumnBackground::Level::list,
                                                               theme.isDarkMode()));
}

void colourListTitle(QWidget* view, const ThemeManager& theme) {
  if (auto* title = view->findChild<QLabel*>(QStringLiteral("listTitle"))) {
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, theme.currentTheme().label);
    title->setPalette(palette);
  }
  view->update();
}

}  // namespace

ProjectListView::ProjectListView(SidebarEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(environment) {
  setObjectName(QStringLiteral("ProjectsCenterView"));
  auto* create = new KitButton(QStringLiteral("新建项目"), KitButton::Kind::primary, this);
  connect(create, &QAbstractButton::clicked, this, [this] { openNewProjectSheet(); });
  list_ = makeListFrame(this, QStringLiteral("我的项目"), create);
  connect(&env_.containers, &ContainerService::projectsChanged, this, &ProjectListView::rebuild);
  connect(&env_.state, &AppState::openedProjectIdChanged, this, &ProjectListView::rebuild);
  connect(&env_.theme, &ThemeManager::themeChanged, this,
          [this] { colourListTitle(this, env_.theme); });
  colourListTitle(this, env_.theme);
  rebuild();
}

QList<ProjectRow*> ProjectListView::rows() const {
  QList<ProjectRow*> rows;
  for (const QPointer<ProjectRow>& row : rows_)
    if (row) rows.append(row);
  return rows;
}

NewProjectSheet* ProjectListView::openNewProjectSheet() {
  auto* sheet = new NewProjectSheet(
      env_.containers, env_.theme,
      guarded(this,
              [this](const QString& name, const QString& folder) {
                env_.containers.createProject(
                    name, folder,
                    guarded(this, [this](const std::optional<ProjectContainer>& project) {
                      if (project) openProject(project->id);
                    }));
              }),
      window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
  return sheet;
}

void ProjectListView::openProject(const QString& projectId) {
  env_.state.closeAllCenters();
  env_.state.setShowingProjectsCenter(true);
  env_.state.setOpenedProjectId(projectId);
}

void ProjectListView::startSession(const QString& projectId) {
  env_.state.closeAllCenters();
  AppState* state = &env_.state;
  env_.conversations.createConversation(
      projectId, std::nullopt,
      [state = QPointer<AppState>(state), projectId](const std::optional<Conversation>& created) {
        if (created || !state) return;
        state->setShowingProjectsCenter(true);
        state->setOpenedProjectId(projectId);
      });
}

void ProjectListView::rebuild() {
  for (const QPointer<ProjectRow>& row : std::as_const(rows_))
    if (row) row->deleteLater();
  rows_.clear();
  const std::optional<QString> opened = env_.state.openedProjectId();
  int index = 0;
  for (const ProjectContainer& project : env_.containers.projects()) {
    auto* row = new ProjectRow(project, opened && *opened == project.id, env_.containers,
                               env_.state, env_.theme);
    connect(row, &ProjectRow::opened, this, [this, id = project.id] { openProject(id); });
    connect(row, &ProjectRow::newSessionRequested, this,
            [this, id = project.id] { startSession(id); });
    list_->insertWidget(index++, row);
    rows_.append(row);
  }
}

void ProjectListView::paintEvent(QPaintEvent*) {
  paintListBackground(this, env_.theme);
}

void ProjectListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  rebuild();
}
