#include "app/FeatureServices.h"

#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "agent/server/ScopedPath.h"
#include "api/ServerlessAPIClient.h"
#include "core/ConfigManager.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/assets/AssetLibraryService.h"
#include "features/assets/AssetPreview.h"
#include "features/clouddocs/CloudDocAuthCodes.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "features/clouddocs/CloudDocWindowRegistry.h"
#include "features/clouddocs/KnowledgeService.h"
#include "features/pattern/PatternService.h"
#include "features/scenehall/DesignService.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneIconLoader.h"
#include "features/scenehall/SceneSkillUse.h"
#include "features/taskboard/PelkoTasksService.h"
#include "platform/Clock.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "web/WebProfile.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/personas/PersonaDelegateService.h"
#include "workspace/personas/PersonaFolderSyncer.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace {

std::unique_ptr<CloudDocWindowRegistry> makeCloudDocWindows(AppServices& services) {
  CloudDocWindowEnvironment env;
  env.profile = []() -> QWebEngineProfile* {
    return WebProfile::unavailableReason() ? nullptr : WebProfile::shared();
  };
  env.baseURL = [&config = services.config()] { return config.docWebBaseURL(); };
  env.config = &services.config();
  env.inWindowHostSuffixes = DeploymentWebPanelSettings::current().reportWindowInViewHosts;
  env.openInBrowser = Wiring::openWebAddress;
  auto codes = std::make_shared<CloudDocAuthCodes>(services.client(), services.config(),
                                                   sharedNetworkSession());
  env.fetchAuthCode = [codes](CloudDocAuthCodes::Completion done) {
    codes->fetch(std::move(done));
  };
  return std::make_unique<CloudDocWindowRegistry>(std::move(env));
}

std::optional<QString> pickPersonaFolder() {
  if (QWidget* window = QApplication::activeWindow()) window->raise();
  QFileDialog dialog(
      nullptr, QStringLiteral("选一个文件夹：里面的文档（md / txt / pdf / Office…）会同步进你的"
                              "分身，本机文件一个字节不动"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("关联"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::unique_ptr<PersonaFolderSyncer> makePersonaFolderSyncer(AppServices& services) {
  PersonaFolderSyncer::Environment environment;
  environment.pickFolder = pickPersonaFolder;
  environment.isProtectedLocation = [](const QString& canonical) {
    return ScopedPath::isProtectedLocation(canonical, ScopedPath::canonicalHome());
  };
  environment.owner = &services.config();
  return std::make_unique<PersonaFolderSyncer>(
      services.client(), sharedNetworkSession(),
      PersonaLocalLedgerStore(PersonaLocalLedgerStore::defaultDirectory()), Clock::system(),
      PersonaFolderSyncer::Timings{}, environment);
}

}  // namespace

FeatureServices::FeatureServices(AppServices& services) {
  ServerlessAPIClient& client = services.client();
  QNetworkAccessManager& network = sharedNetworkSession();
  ConfigManager& config = services.config();
  AppState& state = services.state();

  pattern_ = std::make_unique<PatternService>(client, network);
  cliKeys_ = std::make_unique<CliKeyService>(client, client, network, config);
  taskBoard_ = std::make_unique<PelkoTasksService>(client, network, config);
  sceneHall_ = std::make_unique<SceneHallModel>(client, config, Clock::system());
  design_ = std::make_unique<DesignService>(client, network, config, services.settings(),
                                            Clock::system(), DesignService::defaultPollInterval);
  sceneSkillUse_ = std::make_unique<SceneSkillUse>(state, *sceneHall_);
  sceneIcons_ = std::make_unique<SceneIconLoader>(network);
  cloudDocInbox_ = std::make_unique<CloudDocInboxService>(client, network, config);
  knowledge_ = std::make_unique<KnowledgeService>(client, network, config);
  cloudDocWindows_ = makeCloudDocWindows(services);
  companyProjects_ = std::make_unique<CompanyProjectsService>(client, network);
  companyProjects_->setOwner(&config);
  personaDelegate_ = std::make_unique<PersonaDelegateService>(client, network, config, state);
  personaFolderSyncer_ = makePersonaFolderSyncer(services);
  assetLibrary_ = std::make_unique<AssetLibraryService>(client, network, config, state);
  assetPreview_ = std::make_unique<AssetPreview>(network, Paths::privateTempDirectory());
}

FeatureServices::~FeatureServices() {
  assetPreview_.reset();
  assetLibrary_.reset();
  personaFolderSyncer_.reset();
  personaDelegate_.reset();
  companyProjects_.reset();
  cloudDocWindows_.reset();
  knowledge_.reset();
  cloudDocInbox_.reset();
  sceneIcons_.reset();
  sceneSkillUse_.reset();
  design_.reset();
  sceneHall_.reset();
  taskBoard_.reset();
  cliKeys_.reset();
  pattern_.reset();
}
