#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Office.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "office/blueprints/BlueprintPageView.h"
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionStore.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "ui/FolderPathSheet.h"

#include <QFileDialog>
#include <QPointer>

namespace Wiring {

void wireBlueprints(AppServices& services) {
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::BlueprintService, &services.features().blueprints());
  state.registerTenantReset(TenantResetSlot::BlueprintSessionStore,
                            &services.features().blueprintStore());
}

BlueprintPageView* makeBlueprintPage(AppServices& services) {
  const auto downloads = [] { return Paths::downloadsDirectory(); };
  auto* page = new BlueprintPageView(
      services.features().blueprints(), services.features().blueprintStore(),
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
          .reveal = [](const QString& path) { FolderPathSheet::revealOrShow(path, nullptr); },
          .schedule = {},
          .loadDeadline = std::chrono::seconds(20)});
  return page;
}

}  // namespace Wiring
