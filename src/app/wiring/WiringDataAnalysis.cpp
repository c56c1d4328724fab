#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"
#include "app/wiring/Office.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "features/dataanalysis/DADashboardPanelView.h"
#include "features/dataanalysis/DAWebViewCache.h"
#include "features/dataanalysis/DataAnalysisCenterView.h"
#include "office/presentation/PPTService.h"
#include "platform/Clock.h"
#include "platform/DeploymentDataAnalysis.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "ui/UnavailableNotice.h"
#include "web/WebProfile.h"
#include "web/panels/MenuService.h"

#include <QDesktopServices>
#include <QPointer>

#include <algorithm>

namespace Wiring {

namespace {

// The chat's neighbours in the app: the engine's token counters, the office centre's
// presentation chat and the cloud-document windows.
class DAChatAppNeighbours final : public DAChatNeighbours {
 public:
  explicit DAChatAppNeighbours(AppServices& services)
      : services_(services), engine_(&services.chatEngine()), state_(&services.state()) {}

  void addSessionTokens(qint64 input, qint64 output) override {
    if (!engine_) return;
    engine_->addSessionTokens(std::max<qint64>(input, 0), std::max<qint64>(output, 0));
  }
  void openPresentationGenerator(const QString& prompt) override {
    if (!state_) return;
    state_->setShowingPreferences(false);
    state_->setShowingSkillStore(false);
    state_->setShowingDesignCenter(false);
    state_->setShowingDataAnalysis(false);
    state_->setShowingUsageCenter(false);
    state_->setShowingOfficeCenter(true);
    PPTService& chat = services_.features().presentationChat();
    chat.setSelectedCapabilityId(QStringLiteral("ppt_generate"));
    chat.resetSession();
    chat.setPendingInputDraft(prompt);
  }
  // A page of the cloud-document site opens in the app's own document window, as the asset
  // library's documents do: the system's browser knows neither the site's sign-in nor, in a
  // private deployment, its host. Any other address still goes to the browser.
  void openDocument(const QUrl& url) override {
    if (const std::optional<QString> docId = cloudDocIdOfLink(services_, url)) {
      services_.shellTargets().cloudDocs->open(*docId, std::nullopt);
      return;
    }
    QDesktopServices::openUrl(url);
  }

 private:
  AppServices& services_;
  QPointer<WebSocketChatService> engine_;
  QPointer<AppState> state_;
};

class DataAnalysisDraft : public ShellDataAnalysis {
 public:
  explicit DataAnalysisDraft(DAChatViewModel& model) : model_(model) {}
  void setDraft(const QString& text) override { model_.setPendingQuestionDraft(text); }

 private:
  DAChatViewModel& model_;
};

}  // namespace

void wireDataAnalysis(AppServices& services) {
  DAChatViewModel& model = services.features().dataAnalysisChat();
  model.neighbours.bind(std::make_shared<DAChatAppNeighbours>(services));
  services.state().registerTenantReset(TenantResetSlot::DAChatViewModel, &model);
  // The dashboard of the previous account goes with its token.
  QObject::connect(&model, &DAChatViewModel::accountReset, &model,
                   [&features = services.features()] {
                     if (DAWebViewCache* cache = features.dashboardCache()) cache->clear();
                   });
  services.shellTargets().dataAnalysis.bind(std::make_shared<DataAnalysisDraft>(model));
}

QWidget* makeDataAnalysisCentre(AppServices& services, const QString& viewName) {
  if (viewName != QLatin1String("DataAnalysisCenterView")) return nullptr;
  DAChatViewModel& model = services.features().dataAnalysisChat();
  const DeploymentDataAnalysis deployment = DeploymentDataAnalysis::current();
  QWidget* dashboard = nullptr;
  if (DAWebViewCache* cache = services.features().openDashboardCache()) {
    dashboard = new DADashboardPanelView(
        DADashboardEnvironment{
            .cache = *cache,
            .settings = services.settings(),
            .deployment = deployment,
            .clock = Clock::system(),
            .openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); }},
        services.config(), MenuService::shared().kzqToken(),
        [&model](const QJsonObject& body) {
          DataAnalysisCenterView::applyPageContext(model, body);
        },
        [&model] { return model.injectedContext(); });
  } else {
    const QString what = QStringLiteral("数据看板");
    dashboard = new UnavailableNotice(WebProfile::unavailableReason()
                                          ? UnavailableNotice::webEngineUnavailable(what)
                                          : UnavailableNotice::cannotOpenHere(what));
  }
  auto* centre = new DataAnalysisCenterView(model, services.settings(), dashboard,
                                            deployment.defaultBrandCode);
  centre->setObjectName(viewName);
  return centre;
}

}  // namespace Wiring
