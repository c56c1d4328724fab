#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Office.h"

#include "features/travel/TravelChatView.h"
#include "office/blueprints/BlueprintPageView.h"
#include "office/centre/OfficeCenterView.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "state/AppState.h"

namespace Wiring {

namespace {

const QString kPresentationTool = QStringLiteral("ppt_generate");

// A link opens the centre on the presentation tool, then starts what the router handed on; the
// router asked the user first where a link costs quota.
class CentrePresentations : public ShellPresentations {
 public:
  explicit CentrePresentations(PPTService& chat) : chat_(chat) {}
  void start(const QString& text, const std::optional<QString>& style) override {
    chat_.setSelectedCapabilityId(kPresentationTool);
    chat_.startFromLink(text, style);
  }
  void startOnServer(const QString& text, const std::optional<QString>& style,
                     const std::optional<QString>& outlineRef) override {
    chat_.setSelectedCapabilityId(kPresentationTool);
    chat_.startServerTaskFromLink(text, style, outlineRef);
  }

 private:
  PPTService& chat_;
};

}  // namespace

void wireOfficeCentre(AppServices& services) {
  PPTService& chat = services.features().presentationChat();
  services.shellTargets().presentations.bind(std::make_shared<CentrePresentations>(chat));
}

QWidget* makeOfficeCentre(AppServices& services, const QString& viewName) {
  if (viewName != QLatin1String("OfficeCenterView")) return nullptr;
  OfficeCenterView::Makers makers;
  makers.travel = [&services]() -> QWidget* {
    return new TravelChatView(services.features().travel(), services.features().travelStore(),
                              services.theme());
  };
  makers.blueprint = [&services]() -> QWidget* { return makeBlueprintPage(services); };
  makers.expense = [&services]() -> QWidget* { return makeExpensePane(services); };
  return new OfficeCenterView({.chat = services.features().presentationChat(),
                               .server = services.features().serverDecks(),
                               .decks = services.features().deckGenerator(),
                               .deckView = services.features().deckWebView(),
                               .store = services.features().presentationStore(),
                               .features = services.featureConfig(),
                               .state = services.state(),
                               .theme = services.theme(),
                               .makers = std::move(makers)});
}

}  // namespace Wiring
