#include "app/AppServices.h"
#include "app/wiring/Features.h"
#include "app/wiring/Shell.h"

#include "api/ServerlessAPIClient.h"
#include "app/MenuBarManager.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatTurnExtras.h"
#include "core/AppLogger.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "workspace/skills/SkillStatusView.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillStoreView.h"

#include <QVBoxLayout>

#include <memory>

namespace Wiring {

namespace {

// The register frame's extra capabilities are the skill store's list.
class SkillStoreCapabilities final : public ClientCapabilitySource {
 public:
  explicit SkillStoreCapabilities(const SkillStoreService& store) : store_(store) {}
  QStringList extraCapabilities() const override { return store_.extraClientCapabilities(); }

 private:
  const SkillStoreService& store_;
};

}  // namespace

void wireSkills(AppServices& services) {
  SkillStoreService& store = services.skillStore();
  services.state().registerTenantReset(TenantResetSlot::SkillStoreService, &store);
  services.chatEngine().extraCapabilities().bind(std::make_shared<SkillStoreCapabilities>(store));
  services.menuBar().skillStatusOpener = [&services] { showSkillStatusWindow(services); };
}

SkillViewsContext skillViewsContext(AppServices& services) {
  return SkillViewsContext{.store = services.skillStore(),
                           .endpoint = services.client(),
                           .session = sharedNetworkSession(),
                           .config = services.config()};
}

QWidget* makeSkillCentre(AppServices& services) {
  return new SkillStoreView(skillViewsContext(services), services.theme());
}

QWidget* showSkillStatusWindow(AppServices& services) {
  return showToolWindow(QStringLiteral("skill-status"), {600, 480}, [&services] {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("技能状态"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new SkillStatusView(services.state(), skillViewsContext(services), services.theme()));
    // The panel reads the store and the app state; it goes with them.
    QObject::connect(&services.skillStore(), &QObject::destroyed, window,
                     [window] { delete window; });
    return window;
  });
}

}  // namespace Wiring
