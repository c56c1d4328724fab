// The asset library as the app wires it: an item attached from a session with messages opens
// a new session and the next turn carries its asset reference; the preview reached through the
// page requests closes when the library page goes away; the link targets and the tenant reset.
#include "AppServicesTestBed.h"
#include "DesktopViewer.h"

#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"
#include "app/wiring/Web.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/EngineDriver.h"
#include "core/AssetItem.h"
#include "core/ConfigManager.h"
#include "features/assets/AssetLibraryService.h"
#include "features/assets/AssetPreview.h"
#include "features/preview/QuickLookPreview.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "web/host/WebPageNeighbours.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using AssetLibraryWiringTest = AppServicesTestBed;

TEST_F(AssetLibraryWiringTest, AnItemFromASessionWithMessagesGoesToANewSessionAndItsNextTurn) {
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "s-new"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "done"}, {"msg_id", "srv-1"}}}));
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-a"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-a"));
  app.config().setUserUnionId(QStringLiteral("on_a"));
  app.state().setIsAuthenticated(true);
  WebSocketChatService& engine = app.chatEngine();
  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s-old"));
  EngineDriver::shown(engine).setMessages(
      {ChatMessage::make("m", ChatMessage::Role::user, "hi", false)});

  AssetItem doc;
  doc.kind = QStringLiteral("doc");
  doc.refId = QStringLiteral("d-42");
  doc.title = QStringLiteral("周报");
  doc.attachable = true;
  app.features().webPageNeighbours()->assets->attachToChat(doc, QStringLiteral("周报.bin"));
  ASSERT_TRUE(waitUntil([&] { return engine.currentSessionId() == QStringLiteral("s-new"); }));
  ComposerModel& composer = app.features().composer();
  composer.acceptExternalAttachments();
  ASSERT_TRUE(waitUntil([&] {
    composer.acceptExternalAttachments();
    return composer.pendingAttachments().size() == 1;
  }));

  composer.setInputText(QStringLiteral("总结一下"));
  composer.submitInput();
  const auto eventsRequest = [&]() -> std::optional<RecordedRequest> {
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/chat/events")) return request;
    return std::nullopt;
  };
  ASSERT_TRUE(waitUntil([&] { return eventsRequest().has_value(); }));
  EXPECT_EQ(eventsRequest()->json().value("session_id"), QJsonValue("s-new"));
  EXPECT_EQ(eventsRequest()->json().value("asset_refs"),
            QJsonValue(QJsonArray{QJsonObject{{"kind", "doc"}, {"refId", "d-42"}}}));
}

TEST_F(AssetLibraryWiringTest, TheLinkTargetsTheResetAndThePreviewFollowTheLibrary) {
  AppServices& app = wiredServices();
  AssetLibraryService& service = app.features().assetLibrary();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::AssetLibraryService), &service);
  const ShellTargets& targets = app.shellTargets();
  EXPECT_EQ(targets.assetLibrary->webPath({{"folder", "f 1"}, {"inbox", "1"}, {"sort", "x"}}),
            QString("/assetLibrary?folder=f%201&inbox=1"));
  targets.assetLibrary->selectKind(QStringLiteral("video"));
  EXPECT_EQ(service.selectedKind(), QStringLiteral("video"));
  EXPECT_TRUE(service.loading());

  AssetPreview& preview = app.features().assetPreview();
  app.state().setShowingAssetLibrary(true);
  AssetItem canvas;
  canvas.kind = QStringLiteral("canvas");
  canvas.refId = QStringLiteral("c1");
  app.features().webPageNeighbours()->assets->preview(canvas);
  EXPECT_EQ(preview.content().message, QStringLiteral("画布请到「设计 → 画布」里打开"));
  app.state().setShowingAssetLibrary(false);
  EXPECT_FALSE(preview.item().has_value());
}

// A previewed file is shown in the overlay from its private copy, never by another program.
TEST_F(AssetLibraryWiringTest, ADownloadIsShownInTheAppAndLeavesWithThePreview) {
  fake.on("GET", "/f/run.sh", FakeReply::raw(200, "#!/bin/sh\nrm -rf ~\n"));
  AppServices& app = wiredServices();
  DesktopViewer viewer;
  QDesktopServices::setUrlHandler("file", &viewer, "show");
  app.state().setShowingAssetLibrary(true);
  AssetItem file;
  file.kind = QStringLiteral("file");
  file.refId = QStringLiteral("run.sh");
  file.title = QStringLiteral("run.sh");
  file.outputUrl = fake.baseURL() + "/f/run.sh";
  app.makeThemeManager();
  QWidget window;
  QWidget* overlay = Wiring::makeAssetPreviewOverlay(app, &window);
  AssetPreview& preview = app.features().assetPreview();
  app.features().webPageNeighbours()->assets->preview(file);
  ASSERT_TRUE(
      waitUntil([&] { return preview.content().which == AssetPreviewContent::Case::file; }));
  const QString copy = preview.content().url.toLocalFile();
  EXPECT_TRUE(copy.startsWith(Paths::privateTempDirectory() + "/velto-preview-"));
  EXPECT_TRUE(viewer.shown.isEmpty());
  auto* fileView = overlay->findChild<QuickLookPreview*>();
  ASSERT_NE(fileView, nullptr);
  EXPECT_FALSE(fileView->opensWithSystem());
  app.state().setShowingAssetLibrary(false);
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
  QDesktopServices::unsetUrlHandler("file");
}

}  // namespace
