#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "chat/engine/ChatTurnExtras.h"
#include "chat/engine/WebSocketChatService.h"
#include "state/AppState.h"
#include "workspace/skills/SkillStoreService.h"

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
}

}  // namespace Wiring
