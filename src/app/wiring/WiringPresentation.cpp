#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/WebSocketChatService.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/ServerPPTService.h"
#include "office/decks/SwissPPTService.h"
#include "office/presentation/DeckPage.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"

#include <QPointer>

namespace Wiring {

namespace {

const QString kStoreName = QStringLiteral("PPTSessionStore");
const QString kServerName = QStringLiteral("ServerPPTService");
const QString kChatName = QStringLiteral("PPTService");

template <typename T>
T* presentationChild(AppServices& services, const QString& name) {
  return services.state().findChild<T*>(name, Qt::FindDirectChildrenOnly);
}

// The slide-deck generator with its engine page (WiringDecks.cpp).
DeckPage& deckPage(AppServices& services) { return deckGenerator(services); }

}  // namespace

PPTSessionStore& presentationStore(AppServices& services) {
  if (auto* found = presentationChild<PPTSessionStore>(services, kStoreName)) return *found;
  auto* store = new PPTSessionStore(services.config(),
                                    Paths::appSupportDirectory() + QStringLiteral("/ppt_sessions"),
                                    &services.state());
  store->setObjectName(kStoreName);
  return *store;
}

ServerPPTService& serverDecks(AppServices& services) {
  if (auto* found = presentationChild<ServerPPTService>(services, kServerName)) return *found;
  auto* server = new ServerPPTService(
      ServerPPTService::Environment{.endpoint = services.client(),
                                    .session = sharedNetworkSession(),
                                    .config = services.config(),
                                    .features = services.featureConfig(),
                                    .deckPage = deckPage(services),
                                    .schedule = {}},
      &services.state());
  server->setObjectName(kServerName);
  return *server;
}

PPTService& presentationChat(AppServices& services) {
  if (auto* found = presentationChild<PPTService>(services, kChatName)) return *found;
  const QPointer<WebSocketChatService> engine(&services.chatEngine());
  auto* chat = new PPTService(
      PPTService::Environment{
          .endpoint = services.client(),
          .session = sharedNetworkSession(),
          .client = services.client(),
          .config = services.config(),
          .features = services.featureConfig(),
          .store = presentationStore(services),
          .server = serverDecks(services),
          .deckPage = deckPage(services),
          // The requirement chat's tokens count towards the chat session's usage.
          .tokenCounters =
              [engine](qint64 input, qint64 output) {
                if (!engine) return;
                engine->setSessionInputTokens(engine->sessionInputTokens() + int(input));
                engine->setSessionOutputTokens(engine->sessionOutputTokens() + int(output));
              }},
      &services.state());
  chat->setObjectName(kChatName);
  return *chat;
}

void wirePresentation(AppServices& services) {
  PPTService& chat = presentationChat(services);
  PPTSessionStore& store = presentationStore(services);
  ServerPPTService& server = serverDecks(services);
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::PPTService, &chat);
  state.registerTenantReset(TenantResetSlot::PPTSessionStore, &store);
  state.registerTenantReset(TenantResetSlot::ServerPPTService, &server);
}

}  // namespace Wiring
