#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/ShellHooks.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/HeaderProjectFiles.h"
#include "core/ConfigManager.h"
#include "platform/Clock.h"
#include "state/AppState.h"
#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/CriteriaAutoExtract.h"
#include "workspace/projects/CriteriaExtractor.h"
#include "workspace/projects/CriteriaFolderWatcher.h"
#include "workspace/projects/CriteriaNotices.h"
#include "workspace/projects/ProjectContext.h"
#include "workspace/projects/ProjectFilesPopover.h"
#include "workspace/projects/ProjectFilesStore.h"
#include "workspace/projects/ProjectSessionListView.h"
#include "workspace/projects/ProjectSnapshotService.h"
#include "workspace/projects/ProjectViewEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace Wiring {

namespace {

const QString kHolderName = QStringLiteral("ProjectViews");

// What the projects' views share for the engine's lifetime: the criteria runs, the folder
// watcher and the environment handed to each page.
class ProjectViews : public QObject {
 public:
  ProjectViews(AppServices& services, QObject* parent)
      : QObject(parent),
        services(services),
        notices(new CriteriaNotices(this)),
        extractor(new CriteriaExtractor(
            services.client().session(), services.client(),
            [config = &services.config()] { return config->userName().value_or(QString()); },
            WebSocketChatService::officeToolURL(), this)),
        criteria(new CriteriaAutoExtract(
            [extractor = extractor](const QString& folder, const std::optional<QSet<QString>>& only,
                                    CriteriaAutoExtract::Completion done) {
              extractor->run(folder, only, std::move(done));
            },
            [folders = &services.scheduledFolders()](const QString& folder) {
              return folders->holds(folder);
            },
            Clock::system(), *notices, this)),
        watcher(new CriteriaFolderWatcher(
            [criteria = QPointer<CriteriaAutoExtract>(criteria)](const QString& folder) {
              if (criteria) criteria->trigger(folder);
            },
            CriteriaFolderWatcher::defaultDebounceMSecs, this)) {
    setObjectName(kHolderName);
  }

  // The file manager shows the file selected; without one answering, its folder opens.
  static void revealInFileManager(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, pending,
        [path](QDBusPendingCallWatcher* done) {
          if (done->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
          done->deleteLater();
        });
  }

  // Made when the first page needs it: the theme manager comes after the wiring.
  ProjectViewEnvironment& environment() {
    if (!env)
      env = std::make_unique<ProjectViewEnvironment>(ProjectViewEnvironment{
          .state = services.state(),
          .theme = services.theme(),
          .containers = services.containers(),
          .conversations = services.conversations(),
          .chat = services.chatEngine(),
          .folders = services.sessionFolders(),
          .criteria = criteria,
          .notices = notices,
          .sidePanelContainer = services.sidePanelContainer(),
          .isActiveFileTab =
              [targets = &services.shellTargets()](const QString& path) {
                return targets->isActiveFileTab && targets->isActiveFileTab(path);
              },
          .folderSummaries =
              [](const QString& folder) {
                return WebSocketChatService::readFolderSummaries(folder);
              },
          .revealFile = [](const QString& path) { revealInFileManager(path); }});
    return *env;
  }

  AppServices& services;
  CriteriaNotices* notices;
  CriteriaExtractor* extractor;
  CriteriaAutoExtract* criteria;
  CriteriaFolderWatcher* watcher;
  std::unique_ptr<ProjectViewEnvironment> env;
};

ProjectViews& projectViews(AppServices& services) {
  QObject* found =
      services.chatEngine().findChild<QObject*>(kHolderName, Qt::FindDirectChildrenOnly);
  if (!found) found = new ProjectViews(services, &services.chatEngine());
  return *static_cast<ProjectViews*>(found);
}

// The right pane of the projects centre: the opened project's page, or a hint to pick one.
class ProjectsCentreDetail : public QWidget {
 public:
  ProjectsCentreDetail(ProjectViewEnvironment& env) : env_(env) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&env_.state, &AppState::openedProjectIdChanged, this, [this] { follow(); });
    connect(&env_.containers, &ContainerService::projectsChanged, this, [this] { follow(); });
    connect(&env_.theme, &ThemeManager::themeChanged, this, [this] { update(); });
    follow();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), env_.theme.currentTheme().background);
    if (page_) return;
    const bool dark = env_.theme.isDarkMode();
    const bool none = env_.containers.projects().isEmpty();
    const QColor muted = SemanticColors::forDarkMode(dark).textSecondary;
    const QPointF centre(width() / 2.0, height() / 2.0 - 30);
    Icons::paint(painter, QStringLiteral("folder"),
                 QRectF(centre.x() - 14, centre.y() - 34, 28, 28), muted);
    painter.setPen(env_.theme.currentTheme().text);
    painter.setFont(appFont(15, QFont::DemiBold));
    painter.drawText(QRectF(0, centre.y(), width(), 24), Qt::AlignHCenter,
                     none ? QStringLiteral("还没有项目") : QStringLiteral("选一个项目"));
    painter.setPen(muted);
    painter.setFont(appFont(12));
    painter.drawText(QRectF(width() / 2.0 - 180, centre.y() + 30, 360, 80),
                     Qt::AlignHCenter | Qt::TextWordWrap,
                     none ? QStringLiteral("项目把一组会话和一个本机文件夹绑在一起，AI "
                                           "在这个项目里的笔记也存在那儿。点右上角 ＋ 新建，或从 "
                                           "Finder 把文件夹拖到左侧栏。")
                          : QStringLiteral("左边挑一个项目，这里显示它的会话。"));
  }

 private:
  void follow() {
    std::optional<QString> selected = env_.state.openedProjectId();
    if (selected) {
      bool known = false;
      for (const ProjectContainer& project : env_.containers.projects())
        known = known || project.id == *selected;
      if (!known) selected.reset();
    }
    if (page_ && selected && page_->projectId() == *selected) return;
    delete page_;
    page_ = nullptr;
    // Another project gets a fresh page with fresh state.
    if (selected) {
      page_ = new ProjectSessionListView(env_, *selected);
      layout_->addWidget(page_);
    }
    update();
  }

  ProjectViewEnvironment& env_;
  QVBoxLayout* layout_;
  QPointer<ProjectSessionListView> page_;
};

// The chat header's project files: the same listing and popover as the project page.
class ChatHeaderProjectFiles : public HeaderProjectFiles {
 public:
  ChatHeaderProjectFiles(ProjectViewEnvironment& env, QObject* parent)
      : HeaderProjectFiles(parent),
        env_(env),
        store_(new ProjectFilesStore(env.folderSummaries, this)) {
    connect(store_, &ProjectFilesStore::changed, this, [this] {
      if (store_->total() == reported_) return;
      reported_ = store_->total();
      emit totalChanged();
    });
  }

  void load(const QString& folder, bool force) override { store_->load(folder, force); }
  qint64 total() const override { return store_->total(); }

  QWidget* popUp(const QString& folder, QWidget* anchor) override {
    const bool dark = env_.theme.isDarkMode();
    // Choosing a row closes the popover, which then deletes itself.
    auto self = std::make_shared<QPointer<ProjectFilesPopover>>();
    auto* shown = new ProjectFilesPopover(
        env_, *store_, folder, env_.theme.currentTheme().primary,
        AccentPalette::forDarkMode(dark).blueSoft,
        [self] {
          if (*self) (*self)->close();
        },
        anchor);
    *self = shown;
    shown->popUp(anchor);
    return shown;
  }

 private:
  ProjectViewEnvironment& env_;
  ProjectFilesStore* store_;
  qint64 reported_ = 0;
};

}  // namespace

namespace {

// The engine's snapshots of a project folder before the agent edits it, and the folder's own
// memory and criteria sections that a project session's turns carry.
class EngineSnapshots final : public ChatSnapshots {
 public:
  explicit EngineSnapshots(ProjectSnapshotService* snapshots) : snapshots_(snapshots) {}

  std::optional<ProjectSnapshotHandle> take(const QString& folder) override {
    return snapshots_->takeSnapshot(folder);
  }
  QList<ProjectFileChange> changes(const ProjectSnapshotHandle& snapshot) override {
    return ProjectSnapshotService::changes(snapshot);
  }
  void discard(const ProjectSnapshotHandle& snapshot) override {
    ProjectSnapshotService::discard(snapshot);
  }
  void discardInBackground(const ProjectSnapshotHandle& snapshot) override {
    snapshots_->discardInBackground(snapshot);
  }
  std::optional<QString> stableContext(const QString& folder) override {
    return ProjectContext::stableContext(folder);
  }

 private:
  ProjectSnapshotService* snapshots_;
};

}  // namespace

HeaderProjectFiles* makeHeaderProjectFiles(AppServices& services, QObject* parent) {
  return new ChatHeaderProjectFiles(projectViews(services).environment(), parent);
}

void wireWorkspace(AppServices& services) {
  ProjectSnapshotService* snapshots = &ProjectSnapshotService::shared();
  services.shellHooks().removeSnapshotOrphans = [snapshots] { snapshots->removeOrphans(); };

  services.chatEngine().snapshots().bind(std::make_shared<EngineSnapshots>(snapshots));

  // Criteria follow the authorised folder (a check now, then its watcher) and files copied in.
  ProjectViews& views = projectViews(services);
  const QPointer<CriteriaAutoExtract> criteria(views.criteria);
  const QPointer<CriteriaFolderWatcher> watcher(views.watcher);
  services.shellHooks().authorizedFolderChanged = [criteria,
                                                   watcher](const std::optional<QString>& folder) {
    if (criteria && folder) criteria->schedule(*folder);
    if (watcher) watcher->watch(folder);
  };
  QObject::connect(&services.conversations(), &ConversationService::fileCopiedIntoFolder,
                   criteria.data(), &CriteriaAutoExtract::trigger);
}

QWidget* makeProjectsCentre(AppServices& services, QWidget* list) {
  auto* centre = new QWidget;
  centre->setObjectName(QStringLiteral("ProjectsCenterView"));
  auto* row = new QHBoxLayout(centre);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  list->setFixedWidth(280);
  row->addWidget(list);
  row->addWidget(new ProjectsCentreDetail(projectViews(services).environment()), 1);
  return centre;
}

CriteriaAutoExtract& criteriaRuns(AppServices& services) {
  return *projectViews(services).criteria;
}

}  // namespace Wiring
