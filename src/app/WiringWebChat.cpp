// What pages of the embedded sites reach beyond their host: skill intents over the app state,
// places to open (cloud documents, the design site) and images for the chat's composer.
#include "app/AppServices.h"
#include "app/ShellTargets.h"
#include "app/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ConversationService.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"
#include "web/EmbeddedWebHost.h"
#include "web/WebPageRequests.h"

#include <QPointer>

namespace Wiring {

namespace {

WebPageServices webPageServices(AppServices& services, QNetworkAccessManager* network,
                                std::function<EmbeddedWebHost*()> designHost) {
  AppState& state = services.state();
  ConfigManager& config = services.config();
  WebSocketChatService& engine = services.chatEngine();
  ConversationService& conversations = services.conversations();
  ShellTargets& targets = services.shellTargets();

  WebPageServices page;
  page.skills.isAuthenticated = [&state] { return state.isAuthenticated(); };
  page.skills.currentSessionId = [&engine] { return engine.currentSessionId(); };
  page.skills.pendingForcedSkill = [&state] { return state.pendingForcedSkill(); };
  page.skills.setPendingForcedSkill = [&state](const std::optional<ForcedSkill>& skill) {
    state.setPendingForcedSkill(skill);
  };
  page.skills.pendingChatDraft = [&state] { return state.pendingChatDraft(); };
  page.skills.setPendingChatDraft = [&state](const std::optional<QString>& draft) {
    state.setPendingChatDraft(draft);
  };
  page.tenantCode = [&config] { return config.tenantCode(); };
  page.showBubble = [&state](const QString& text, BubbleColor color, double seconds) {
    state.showBubble(text, color, seconds);
  };
  page.openCloudDoc = [&targets](const QString& docId, const std::optional<QString>& anchor) {
    if (!targets.openCloudDoc) return;
    std::optional<ShellTargets::DocAnchor> where;
    if (anchor) where = ShellTargets::DocAnchor{QStringLiteral("anchor"), *anchor};
    targets.openCloudDoc(docId, where);
  };
  page.showDesignCentre = [&state] {
    state.closeAllCenters();
    state.setShowingDesignCenter(true);
  };
  page.navigateDesign = [designHost](const DesignWebNavTarget& target, DesignNavEntry entry) {
    if (EmbeddedWebHost* host = designHost()) host->navigate(target, entry);
  };
  page.network = network;
  page.closeAllCenters = [&state] { state.closeAllCenters(); };
  // The shown session takes the image; without one a new session is made for it.
  page.ensureChatSession = [&engine, &conversations](std::function<void(bool)> done) {
    if (engine.currentSessionId()) return done(true);
    conversations.createConversation(
        std::nullopt, std::nullopt,
        [done = std::move(done), &engine](const std::optional<Conversation>& made) {
          done(made.has_value() || engine.currentSessionId().has_value());
        });
  };
  page.appendAttachment = [&state](const MessageImage& image) {
    QList<MessageImage> images = state.pendingChatAttachments();
    images.append(image);
    state.setPendingChatAttachments(images);
  };
  return page;
}

}  // namespace

std::function<bool(EmbeddedWebHost&, const BridgeRequest&, WebView*)> webPageRequests(
    AppServices& services, QNetworkAccessManager* network,
    std::function<EmbeddedWebHost*()> designHost) {
  auto page = std::make_shared<const WebPageServices>(
      webPageServices(services, network, std::move(designHost)));
  return [page](EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) {
    return WebPageRequests::dispatch(page, host, request, view);
  };
}

}  // namespace Wiring
