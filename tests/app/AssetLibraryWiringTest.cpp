// The app's stand-in for the asset library as pages reach it: the chat session an item goes to,
// the hand-off to the composer, and previews of remote files from the fake service.
#include "AppServicesTestBed.h"
#include "DesktopViewer.h"

#include "app/wiring/Wiring.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/AssetItem.h"
#include "state/AppState.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/AssetPageRequests.h"
#include "web/OfficeAttachmentCache.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AssetLibraryWiringTest : public AppServicesTestBed {
 protected:
  AssetItem item(const QString& refId, const std::optional<QString>& outputUrl) {
    AssetItem made;
    made.kind = "image";
    made.refId = refId;
    made.title = "海报";
    made.outputUrl = outputUrl;
    made.attachable = true;
    return made;
  }
  QNetworkAccessManager network;
};

TEST_F(AssetLibraryWiringTest, ItemsGoToAFreshSessionOrTheToastSaysWhyNot) {
  AppServices& app = makeServices();
  OfficeAttachmentCache cache(network, temporaryHome() + "/asset-wiring");
  const AssetLibraryAccess access =
      Wiring::assetLibraryAccess(app, cache, [] { return QString("local\nlocal"); });
  WebSocketChatService& engine = app.chatEngine();
  AppState& state = app.state();
  struct Case {
    std::optional<QString> session;
    int messages;
    QStringList log;
    bool handedOver;
  };
  // Nobody is signed in here, so every new session fails.
  const Case cases[] = {
      {std::nullopt,
       0,
       {"引用前开会话（原因：当前没有会话）", "引用中止：建会话失败且当前无会话 refId=a0"},
       false},
      {QString("S1"), 0, {"已引用到对话 kind=image refId=a1 thumb=0B"}, true},
      {QString("S1"),
       1,
       {"引用前开会话（原因：原会话已有 1 条消息）", "已引用到对话 kind=image refId=a2 thumb=0B"},
       true},
  };
  int index = 0;
  for (const Case& c : cases) {
    const QString refId = "a" + QString::number(index++);
    engine.setCurrentSessionId(c.session);
    engine.setMessages(c.messages ? WebSocketChatService::Messages{ChatMessage::make(
                                        "m", ChatMessage::Role::user, "hi", false)}
                                  : WebSocketChatService::Messages{});
    state.setPendingChatAttachments({});
    state.setBubbleMessage(std::nullopt);
    LogCapture log(QStringLiteral("AssetLibrary"));
    access.attachToChat(item(refId, QString("https://oss.test/x/poster.png?sig=1")), "海报.png");
    ASSERT_TRUE(waitUntil([&] { return log.messages().size() == c.log.size(); }))
        << refId.toStdString();
    EXPECT_EQ(log.messages(), c.log);
    const QList<MessageImage> handed = state.pendingChatAttachments();
    if (!c.handedOver) {
      EXPECT_TRUE(handed.isEmpty());
      EXPECT_EQ(state.bubbleMessage(), QString("新建会话失败，这次引用没挂上"));
      EXPECT_EQ(state.bubbleColor(), BubbleColor::error);
      continue;
    }
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.at(0).fileName, QString("海报.png"));
    EXPECT_EQ(handed.at(0).mimeType, "image/png");
    EXPECT_EQ(handed.at(0).ossUrl, QString("https://oss.test/x/poster.png?sig=1"));
    EXPECT_TRUE(handed.at(0).data.isEmpty());
    EXPECT_EQ(handed.at(0).assetRef, (AssetRefID{"image", refId}));
  }
}

TEST_F(AssetLibraryWiringTest, PreviewsShowOnlyFilesThatCannotRun) {
  fake.on("GET", "/f/photo.png", FakeReply::raw(200, QByteArray("\x89PNG\r\n\x1a\n", 8) + "data"));
  fake.on("GET", "/f/run.sh", FakeReply::raw(200, "#!/bin/sh\nrm -rf ~\n"));
  fake.on("GET", "/f/gone.png", FakeReply::raw(404, "no"));
  AppServices& app = makeServices();
  app.state().setIsAuthenticated(true);
  OfficeAttachmentCache cache(network, temporaryHome() + "/asset-preview");
  const AssetLibraryAccess access =
      Wiring::assetLibraryAccess(app, cache, [] { return QString("local\nlocal"); });
  DesktopViewer viewer;
  QDesktopServices::setUrlHandler("file", &viewer, "show");
  struct Case {
    QString path;
    QString title;
    QStringList shown;
    std::optional<QString> bubble;
  };
  const Case cases[] = {
      {"/f/photo.png", "photo.png", {"photo.png"}, std::nullopt},
      {"/f/run.sh", "run.sh", {}, QString("这类产物暂不支持在客户端打开")},
      {"/f/gone.png", "gone.png", {}, QString("附件下载失败或超过大小限制，请下载后查看")},
  };
  for (const Case& c : cases) {
    viewer.shown.clear();
    app.state().setBubbleMessage(std::nullopt);
    AssetItem file;
    file.kind = "file";
    file.refId = c.title;
    file.title = c.title;
    file.outputUrl = fake.baseURL() + c.path;
    access.preview(file);
    ASSERT_TRUE(waitUntil([&] { return !viewer.shown.isEmpty() || app.state().bubbleMessage(); }))
        << c.title.toStdString();
    EXPECT_EQ(viewer.shown, c.shown) << c.title.toStdString();
    EXPECT_EQ(app.state().bubbleMessage(), c.bubble) << c.title.toStdString();
  }
  QDesktopServices::unsetUrlHandler("file");
}

}  // namespace
