#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Office.h"

#include "api/ServerlessAPIClient.h"
#include "office/decks/SwissPPTService.h"
#include "office/decks/SwissPPTWebView.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "web/WebProfile.h"

#include <QDesktopServices>

namespace Wiring {

namespace {

// The link handler passes a plain new name inside the exports folder; the export still writes
// only a new file there.
class DeckPageTarget : public ShellDeck {
 public:
  explicit DeckPageTarget(SwissPPTService& generator) : generator_(generator) {}
  void exportTo(bool pdf, const QString& path, ExportCompletion done) override {
    generator_.exportDeck(pdf, path, std::move(done));
  }
  void runScript(const QString& script) override { generator_.runScript(script); }

 private:
  SwissPPTService& generator_;
};

}  // namespace

void wireDecks(AppServices& services) {
  SwissPPTService& generator = services.features().deckGenerator();
  // The service's own part, lent to the port: the port does not own it.
  services.state().deckGenerator().bind(std::shared_ptr<ResumableDeckGenerator>(
      &generator.resumable(), [](ResumableDeckGenerator*) {}));
  // The engine page loads when it first has work: a generation, a resume or a deck to show.
  auto loadPage = [&services] {
    if (SwissPPTWebView* host = services.features().deckWebView()) host->view();
  };
  QObject::connect(&generator, &SwissPPTService::isGeneratingChanged, &generator,
                   [&generator, loadPage] {
                     if (generator.isGenerating()) loadPage();
                   });
  QObject::connect(&generator, &SwissPPTService::lastHTMLChanged, &generator,
                   [&generator, loadPage] {
                     if (generator.lastHTML()) loadPage();
                   });
  services.shellTargets().deck.bind(std::make_shared<DeckPageTarget>(generator));
}

}  // namespace Wiring
