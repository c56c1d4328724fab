#include "app/AppServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "office/decks/DeckGeneratorService.h"
#include "office/decks/DeckWebView.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "web/WebProfile.h"

#include <QDesktopServices>

namespace Wiring {

namespace {

const QString kGeneratorName = QStringLiteral("DeckGeneratorService");
const QString kWebViewName = QStringLiteral("DeckWebView");

}  // namespace

DeckGeneratorService& deckGenerator(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<DeckGeneratorService*>(kGeneratorName,
                                                           Qt::FindDirectChildrenOnly))
    return *found;
  auto* generator = new DeckGeneratorService(
      DeckGeneratorService::Environment{
          .endpoint = services.client(),
          .session = sharedNetworkSession(),
          .config = services.config(),
          .store = presentationStore(services),
          .checkpointBase = Paths::appSupportDirectory() + QStringLiteral("/swiss_ppt_ckpt")},
      &state);
  generator->setObjectName(kGeneratorName);
  return *generator;
}

DeckWebView* deckWebView(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<DeckWebView*>(kWebViewName, Qt::FindDirectChildrenOnly))
    return found;
  if (WebProfile::unavailableReason()) return nullptr;
  auto* host = new DeckWebView(deckGenerator(services), WebProfile::shared(),
                               [](const QUrl& url) { QDesktopServices::openUrl(url); }, &state);
  host->setObjectName(kWebViewName);
  return host;
}

void wireDecks(AppServices& services) {
  DeckGeneratorService& generator = deckGenerator(services);
  services.state().registerDeckGenerator(&generator.resumable());
  // The engine page loads when it first has work: a generation, a resume or a deck to show.
  auto loadPage = [&services] {
    if (DeckWebView* host = deckWebView(services)) host->view();
  };
  QObject::connect(&generator, &DeckGeneratorService::isGeneratingChanged, &generator,
                   [&generator, loadPage] {
                     if (generator.isGenerating()) loadPage();
                   });
  QObject::connect(&generator, &DeckGeneratorService::lastHTMLChanged, &generator,
                   [&generator, loadPage] {
                     if (generator.lastHTML()) loadPage();
                   });
  services.shellTargets().runDeckScript = [&generator](const QString& script) {
    generator.runScript(script);
  };
}

}  // namespace Wiring
