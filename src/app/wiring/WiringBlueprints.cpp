#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/WebSocketChatService.h"
#include "office/blueprints/BlueprintPageView.h"
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionStore.h"
#include "platform/FileManagerReveal.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"

#include <QFileDialog>
#include <QPointer>

namespace Wiring {

namespace {

const QString kBlueprintStoreName = QStringLiteral("BlueprintSessionStore");
const QString kBlueprintServiceName = QStringLiteral("BlueprintService");

}  // namespace

BlueprintSessionStore& blueprintStore(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<BlueprintSessionStore*>(kBlueprintStoreName,
                                                            Qt::FindDirectChildrenOnly))
    return *found;
  auto* store = new BlueprintSessionStore(
      services.config(), Paths::appSupportDirectory() + QStringLiteral("/blueprint_sessions"),
      &state);
  store->setObjectName(kBlueprintStoreName);
  return *store;
}

BlueprintService& blueprintService(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<BlueprintService*>(kBlueprintServiceName,
                                                       Qt::FindDirectChildrenOnly))
    return *found;
  const QPointer<WebSocketChatService> engine(&services.chatEngine());
  auto* service = new BlueprintService(
      BlueprintService::Environment{
          .endpoint = services.client(),
          .session = sharedNetworkSession(),
          .client = services.client(),
          .config = services.config(),
          .store = blueprintStore(services),
          // The blueprint chat's tokens count towards the chat session's usage.
          .tokenCounters =
              [engine](qint64 input, qint64 output) {
                if (!engine) return;
                engine->setSessionInputTokens(engine->sessionInputTokens() + int(input));
                engine->setSessionOutputTokens(engine->sessionOutputTokens() + int(output));
              }},
      &state);
  service->setObjectName(kBlueprintServiceName);
  return *service;
}

void wireBlueprints(AppServices& services) {
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::BlueprintService, &blueprintService(services));
  state.registerTenantReset(TenantResetSlot::BlueprintSessionStore, &blueprintStore(services));
}

BlueprintPageView* makeBlueprintPage(AppServices& services) {
  const auto downloads = [] { return Paths::downloadsDirectory(); };
  auto* page = new BlueprintPageView(
      blueprintService(services), blueprintStore(services),
      BlueprintChatView::Environment{
          .settings = services.settings(),
          .pickImageFile =
              [](QWidget* parent) {
                return QFileDialog::getOpenFileName(
                    parent, QStringLiteral("选择图片"), {},
                    QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.bmp *.heic)"));
              }},
      BlueprintGalleryView::Environment{
          .downloadsFolder = downloads,
          .savePath =
              [downloads](QWidget* parent, const QString& proposed) {
                return QFileDialog::getSaveFileName(parent, QStringLiteral("保存"),
                                                    downloads() + u'/' + proposed);
              },
          .reveal = [](const QString& path) { revealInFileManager(path); },
          .schedule = {},
          .loadDeadline = std::chrono::seconds(20)});
  return page;
}

}  // namespace Wiring
