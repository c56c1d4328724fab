#include "app/ProjectViewParts.h"

#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/ShellTargets.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "core/ConfigManager.h"
#include "platform/Clock.h"
#include "ui/FolderPathSheet.h"
#include "workspace/projects/CriteriaAutoExtract.h"
#include "workspace/projects/CriteriaExtractor.h"
#include "workspace/projects/CriteriaFolderWatcher.h"
#include "workspace/projects/CriteriaNotices.h"

#include <QPointer>

ProjectViewParts::ProjectViewParts(AppServices& services)
    : notices(new CriteriaNotices(this)),
      extractor(new CriteriaExtractor(
          services.client().session(), services.client(),
          [config = &services.config()] { return config->userName().value_or(QString()); },
          FolderDigest::officeToolURL(), this)),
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
          CriteriaFolderWatcher::defaultDebounceMSecs, this)),
      environment(ProjectViewEnvironment{
          .state = services.state(),
          .theme = services.theme(),
          .containers = services.containers(),
          .conversations = services.conversations(),
          .chat = services.chatEngine(),
          .folders = services.sessionFolders(),
          .clock = Clock::system(),
          .criteria = criteria,
          .notices = notices,
          .sidePanelContainer = services.sidePanelContainer(),
          .isActiveFileTab =
              [targets = &services.shellTargets()](const QString& path) {
                return targets->sidePanel->isActiveFileTab(path);
              },
          .folderSummaries =
              [](const QString& folder) { return FolderDigest::readFolderSummaries(folder); },
          .revealFile =
              [](const QString& path) { FolderPathSheet::revealOrShow(path, nullptr); }}) {}

ProjectViewParts::~ProjectViewParts() = default;
