// The asset library: its service and preview (one each, children of the app state), the chat
// it attaches items to, the tenant reset, the library page's link targets, and the preview's
// overlay, closed when the library page goes away.
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/IngestService.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"
#include "app/wiring/Web.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/ConfigManager.h"
#include "features/assets/AssetLibraryPaths.h"
#include "features/assets/AssetLibraryService.h"
#include "features/assets/AssetPreview.h"
#include "features/assets/AssetPreviewOverlay.h"
#include "features/preview/QuickLookPreview.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"

#include <QPointer>

namespace Wiring {

namespace {

// The chat's shown session and its messages, new sessions from the conversation list, and the
// app's MIME types by file name.
class LibraryChat final : public AssetLibraryNeighbours {
 public:
  LibraryChat(const WebSocketChatService& engine, ConversationService& conversations)
      : engine_(&engine), conversations_(&conversations) {}

  std::optional<QString> currentSessionId() const override {
    return engine_ ? engine_->currentSessionId() : std::nullopt;
  }
  int currentMessageCount() const override { return engine_ ? int(engine_->messages().size()) : 0; }
  void createSession(std::function<void(bool)> done) override {
    if (!conversations_) return done(false);
    conversations_->createConversation(
        std::nullopt, std::nullopt,
        [done = std::move(done)](const std::optional<Conversation>& made) {
          done(made.has_value());
        });
  }
  QString mimeType(const QString& fileName) const override {
    return IngestService::mimeType(fileName);
  }

 private:
  QPointer<const WebSocketChatService> engine_;
  QPointer<ConversationService> conversations_;
};

class LibraryLinks : public ShellAssetLibrary {
 public:
  explicit LibraryLinks(AssetLibraryService& service) : service_(&service) {}
  QString webPath(const QList<QPair<QString, QString>>& items) override {
    return AssetLibraryPaths::assetLibraryWebPath(AssetLibraryPaths::optionsOfLinkItems(items));
  }
  void selectKind(const QString& kind) override {
    if (!service_) return;
    service_->setSelectedKind(kind);
    service_->reload();
  }

 private:
  QPointer<AssetLibraryService> service_;
};

}  // namespace

std::function<void(std::function<void(bool)>)> assetChatSession(AppServices& services) {
  QPointer<AssetLibraryService> service(&services.features().assetLibrary());
  return [service](std::function<void(bool)> done) {
    if (!service) return done(false);
    service->ensureChatSession(std::move(done));
  };
}

void wireAssetLibrary(AppServices& services) {
  AssetLibraryService& service = services.features().assetLibrary();
  AppState& state = services.state();
  service.neighbours().bind(
      std::make_shared<LibraryChat>(services.chatEngine(), services.conversations()));
  state.registerTenantReset(TenantResetSlot::AssetLibraryService, &service);
  services.shellTargets().assetLibrary.bind(std::make_shared<LibraryLinks>(service));
  // The preview lies over the library page and goes with it.
  AssetPreview& preview = services.features().assetPreview();
  const auto closeWithPage = [&state, preview = QPointer(&preview)] {
    if (preview && !state.showingAssetLibrary() && !state.showingCloudDocInbox()) preview->close();
  };
  QObject::connect(&state, &AppState::showingAssetLibraryChanged, &preview, closeWithPage);
  QObject::connect(&state, &AppState::showingCloudDocInboxChanged, &preview, closeWithPage);
}

QWidget* makeAssetPreviewOverlay(AppServices& services, QWidget* parent) {
  ThemeManager& theme = services.theme();
  return new AssetPreviewOverlay(
      services.features().assetPreview(), services.features().assetLibrary(), theme,
      [&theme](const QString& path, QWidget* viewParent) {
        auto* view = new QuickLookPreview(theme, viewParent);
        // A download is only shown, never handed to another program.
        view->setOpensWithSystem(false);
        view->setPath(path);
        return view;
      },
      parent);
}

}  // namespace Wiring
