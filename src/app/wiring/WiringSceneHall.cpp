#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"
#include "app/wiring/Web.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "features/scenehall/DesignService.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneHallView.h"
#include "features/scenehall/SceneIconLoader.h"
#include "features/scenehall/SceneSkillUse.h"
#include "platform/Clock.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "state/AppStateNeighbours.h"
#include "web/host/EmbeddedWebHost.h"

#include <QPointer>

namespace Wiring {

namespace {

// The sign-in prefetch of the hall.
class HallPrefetch final : public AppStateSceneHall {
 public:
  explicit HallPrefetch(SceneHallModel& model) : model_(&model) {}
  void loadIfNeeded() override {
    if (model_) model_->loadIfNeeded();
  }

 private:
  QPointer<SceneHallModel> model_;
};

// The capability list's receiver, made when the request starts.
class DesignCapabilitiesReceiver final : public AppStateDesignCapabilities {
 public:
  explicit DesignCapabilitiesReceiver(DesignService& design) : design_(&design) {}
  Completion receiver() override {
    return design_ ? design_->capabilitiesReceiver() : Completion();
  }

 private:
  QPointer<DesignService> design_;
};

// A skill's new session from the conversation list, the chat's current one, and the design
// centre's page.
class HallChatAndDesign final : public SceneHallNeighbours {
 public:
  HallChatAndDesign(ConversationService& conversations, const WebSocketChatService& engine)
      : conversations_(&conversations), engine_(&engine) {}

  void createSession(const std::optional<QString>& agentId,
                     std::function<void(bool)> done) override {
    if (!conversations_) return done(false);
    conversations_->createConversation(
        std::nullopt, agentId, [done = std::move(done)](const std::optional<Conversation>& made) {
          done(made.has_value());
        });
  }
  std::optional<QString> currentSessionId() const override {
    return engine_ ? engine_->currentSessionId() : std::nullopt;
  }
  void openDesignCentre(const DesignWebNavTarget& target, DesignNavEntry entry) override {
    if (EmbeddedWebHost* host = designSiteHost()) {
      host->navigate(target, entry);
      return;
    }
    AppLogger::shared().log(
        QStringLiteral("SceneHall"),
        QStringLiteral("设计中心的网页还没建，只打开设计 tab cap=") + target.capability);
  }

 private:
  QPointer<ConversationService> conversations_;
  QPointer<const WebSocketChatService> engine_;
};

// A link's skill card goes into the chat through the scene hall's skill use.
class HallSkillIntoChat : public ShellSceneHall {
 public:
  explicit HallSkillIntoChat(QPointer<SceneSkillUse> use) : use_(std::move(use)) {}
  void bringIntoChat(const SceneHallItem& card) override {
    if (use_) use_->bringSceneSkillIntoChat(card, card.example);
  }

 private:
  QPointer<SceneSkillUse> use_;
};

class DesignResults : public ShellDesign {
 public:
  explicit DesignResults(DesignService& design) : design_(&design) {}
  void fetchPendingResults() override {
    if (design_) design_->fetchPendingResults();
  }

 private:
  QPointer<DesignService> design_;
};

}  // namespace

void wireSceneHall(AppServices& services) {
  AppState& state = services.state();
  SceneHallModel& model = services.features().sceneHall();
  DesignService& design = services.features().design();
  SceneSkillUse& use = services.features().sceneSkillUse();
  state.registerTenantReset(TenantResetSlot::DesignService, &design);
  state.registerTenantReset(TenantResetSlot::SceneHallModel, &model);
  state.sceneHall().bind(std::make_shared<HallPrefetch>(model));
  state.designCapabilities().bind(std::make_shared<DesignCapabilitiesReceiver>(design));
  use.neighbours().bind(
      std::make_shared<HallChatAndDesign>(services.conversations(), services.chatEngine()));

  services.shellPorts().design.bind(std::make_shared<DesignResults>(design));
  const QPointer<SceneSkillUse> guardedUse(&use);
  services.shellTargets().sceneHall.bind(std::make_shared<HallSkillIntoChat>(guardedUse));
}

QWidget* makeSceneHall(AppServices& services) {
  return new SceneHallView(services.features().sceneHall(), services.features().sceneSkillUse(),
                           &services.features().sceneIcons());
}

}  // namespace Wiring
