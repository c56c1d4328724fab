#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/Wiring.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/ComposerListsView.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

namespace {

using ChatColumnTest = AppServicesTestBed;

// The "/" typed in the main window's composer lists the tenant's skills above the input box,
// and the skill button sits under it.
TEST_F(ChatColumnTest, ASlashInTheMainWindowListsSkills) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-s"));
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.config().setDeviceId(QStringLiteral("device-s"));
  app.config().setTenantCode(QStringLiteral("tenant-s"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  fake.on("GET", "/client/scene-hall/catalog",
          FakeReply::envelope(
              QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "w"}, {"name", "周报助手"}}}}}));

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* tools = column->findChild<ComposerToolRow*>();
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->skillButton()->isVisible());
  auto* lists = column->findChild<ComposerListsView*>();
  ASSERT_NE(lists, nullptr);
  EXPECT_FALSE(lists->isVisible());

  PasteAwareTextView* editor = column->composer()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "/zb");
  ASSERT_TRUE(waitUntil([&] { return lists->rows()->count() == 1; }));
  EXPECT_TRUE(lists->isVisible());
  EXPECT_EQ(lists->title()->text(), QStringLiteral("使用技能"));
}

// With the native chat, the signed-in window's chat column holds the composer: a typed turn
// creates the first session and goes to the chat request.
TEST_F(ChatColumnTest, ATurnTypedInTheMainWindowReachesTheChatRequest) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-c"));
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.config().setDeviceId(QStringLiteral("device-c"));
  app.config().setUserUnionId(QStringLiteral("on_c"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-c"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好"}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-1"}}}));

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  PasteAwareTextView* editor = column->composer()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "hello");
  QTest::keyClick(editor, Qt::Key_Return);

  const auto sent = [&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/chat/events")) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(sent));
  for (const RecordedRequest& request : fake.requests()) {
    if (request.path != QLatin1String("/api/native/chat/events")) continue;
    EXPECT_EQ(request.json().value("session_id"), QJsonValue("new-c"));
    EXPECT_EQ(request.json().value("messages").toArray().last().toObject().value("content"),
              QJsonValue("hello"));
  }
  EXPECT_EQ(app.chatEngine().currentSessionId(), QStringLiteral("new-c"));
  EXPECT_TRUE(editor->document()->isEmpty());
}

}  // namespace
