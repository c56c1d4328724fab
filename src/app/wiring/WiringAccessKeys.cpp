#include "app/AppServices.h"
#include "app/MenuBarManager.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeyViewKit.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "platform/DeploymentCliInstaller.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace Wiring {

namespace {

const QString kServiceName = QStringLiteral("CliKeyService");
const QString kWindowName = QStringLiteral("accessKeys");

}  // namespace

CliKeyService& cliKeyService(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<CliKeyService*>(kServiceName, Qt::FindDirectChildrenOnly))
    return *found;
  auto* service = new CliKeyService(services.client(), services.client(), sharedNetworkSession(),
                                    services.config(), &state);
  service->setObjectName(kServiceName);
  return *service;
}

void wireAccessKeys(AppServices& services) {
  CliKeyService& service = cliKeyService(services);
  services.state().registerTenantReset(TenantResetSlot::CliKeyService, &service);
  services.menuBar().accessKeysOpener = [&services] { showAccessKeysWindow(services); };
}

QWidget* showAccessKeysWindow(AppServices& services) {
  return showToolWindow(kWindowName, {720, 560}, [&services] {
    CliKeyService& service = cliKeyService(services);
    ThemeManager& theme = services.theme();
    // Until the settings window holds the tab, a window of its own shows it in the card the
    // settings will: full width, rounded, on the surface colour, scrolled by its host.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("访问密钥"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(20, 20, 20, 20);
    auto* card = new CliTintBox(page);
    const auto paintCard = [card, &theme] {
      const Theme& colours = theme.currentTheme();
      card->setLook(colours.surfaceBackground, withOpacity(colours.text, 0.08), 10);
    };
    paintCard();
    QObject::connect(&theme, &ThemeManager::themeChanged, card, paintCard);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(
        new CliKeysPrefsTab(service, theme, DeploymentCliInstaller::current().baseURL, card));
    pageLayout->addWidget(card);
    pageLayout->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll);
    // The tab shows the service's state; it goes with the service.
    QObject::connect(&service, &QObject::destroyed, window, [window] { delete window; });
    return window;
  });
}

}  // namespace Wiring
