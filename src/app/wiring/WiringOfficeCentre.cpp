#include "app/AppServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"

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
  PPTService& chat = presentationChat(services);
  services.shellTargets().presentations.bind(std::make_shared<CentrePresentations>(chat));
}

QWidget* makeOfficeCentre(AppServices& services, const QString& viewName) {
  if (viewName != QLatin1String("OfficeCenterView")) return nullptr;
  OfficeCenterView::Makers makers;
  makers.travel = [&services]() -> QWidget* {
    return new TravelChatView(travelService(services), travelStore(services), services.theme());
  };
  makers.blueprint = [&services]() -> QWidget* { return makeBlueprintPage(services); };
  makers.expense = [&services]() -> QWidget* { return makeExpensePane(services); };
  return new OfficeCenterView({.chat = presentationChat(services),
                               .server = serverDecks(services),
                               .decks = deckGenerator(services),
                               .deckView = deckWebView(services),
                               .store = presentationStore(services),
                               .features = services.featureConfig(),
                               .state = services.state(),
                               .theme = services.theme(),
                               .makers = std::move(makers)});
}

}  // namespace Wiring
