#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ProjectViewParts.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Workspace.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/ui/HeaderProjectFiles.h"
#include "core/ConfigManager.h"
#include "platform/Clock.h"
#include "platform/FileManagerReveal.h"
#include "state/AppState.h"
#include "ui/AccentPalette.h"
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

#include <QPointer>
#include <QVBoxLayout>

namespace Wiring {

namespace {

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

// Snapshots of earlier runs go; criteria follow the authorised folder (a check now, then its
// watcher), and never a folder this computer did not bind.
class ProjectFolders : public ShellProjects {
 public:
  ProjectFolders(ProjectSnapshotService& snapshots, const LocalFolderRecord& record,
                 QPointer<CriteriaAutoExtract> criteria, QPointer<CriteriaFolderWatcher> watcher)
      : snapshots_(snapshots),
        record_(record),
        criteria_(std::move(criteria)),
        watcher_(std::move(watcher)) {}
  void removeSnapshotOrphans() override { snapshots_.removeOrphans(); }
  void authorizedFolderChanged(const std::optional<QString>& folder) override {
    const std::optional<QString> bound = folder && record_.usable(*folder) ? folder : std::nullopt;
    if (criteria_ && bound) criteria_->schedule(*bound);
    if (watcher_) watcher_->watch(bound);
  }

 private:
  ProjectSnapshotService& snapshots_;
  const LocalFolderRecord& record_;
  QPointer<CriteriaAutoExtract> criteria_;
  QPointer<CriteriaFolderWatcher> watcher_;
};

}  // namespace

HeaderProjectFiles* makeHeaderProjectFiles(AppServices& services, QObject* parent) {
  return new ChatHeaderProjectFiles(services.features().projectViews().environment, parent);
}

void wireWorkspace(AppServices& services) {
  ProjectSnapshotService* snapshots = &ProjectSnapshotService::shared();

  services.chatEngine().snapshots().bind(std::make_shared<EngineSnapshots>(snapshots));

  // Criteria follow the authorised folder (a check now, then its watcher) and files copied in.
  ProjectViewParts& views = services.features().projectViews();
  const QPointer<CriteriaAutoExtract> criteria(views.criteria);
  const QPointer<CriteriaFolderWatcher> watcher(views.watcher);
  services.shellPorts().projects.bind(std::make_shared<ProjectFolders>(
      *snapshots, services.sessionFolders().localFolders(), views.criteria, views.watcher));
  QObject::connect(&services.conversations(), &ConversationService::fileCopiedIntoFolder,
                   criteria.data(), &CriteriaAutoExtract::trigger);
}

QWidget* makeProjectPage(AppServices& services, const QString& projectId) {
  return new ProjectSessionListView(services.features().projectViews().environment, projectId);
}

}  // namespace Wiring
