// The small chat window from the menu bar, and the message rows' actions on the app's own
// engine and conversations.
#include "AppServicesTestBed.h"

#include "app/MenuBarManager.h"
#include "app/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/ui/MenuBarChatWindow.h"
#include "chat/ui/MessageActionsFooter.h"
#include "chat/ui/MessageRowKit.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

namespace {

using MenuBarChatWindowTest = AppServicesTestBed;

QList<QWidget*> chatWindows() {
  QList<QWidget*> found;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QLatin1String("chat") && window->isVisible()) found << window;
  return found;
}

qsizetype requestsTo(const FakeService& fake, const QByteArray& method, const QString& path) {
  qsizetype count = 0;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == method && request.path == path) ++count;
  return count;
}

TEST_F(MenuBarChatWindowTest, TheMenuBarOpensOneChatWindowThatSendsTheTurn) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-w"));
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.config().setDeviceId(QStringLiteral("device-w"));
  app.config().setUserUnionId(QStringLiteral("on_w"));
  app.state().setIsAuthenticated(true);
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好"}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-w"}}}));

  app.menuBar().openChatWindow();
  ASSERT_EQ(chatWindows().size(), 1);
  QWidget* window = chatWindows().first();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("AI 聊天"));
  app.menuBar().openChatWindow();
  EXPECT_EQ(chatWindows(), QList<QWidget*>{window}) << "the one window comes to the front";
  EXPECT_TRUE(app.state().isChatWindowOpen());

  auto* view = window->findChild<ChatWindowView*>();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->composerBox()->isVisible()) << "no session yet";
  EXPECT_TRUE(view->sessionPlaceholder()->isVisible());

  app.chatEngine().setCurrentSessionId(QStringLiteral("s-w"));
  EXPECT_TRUE(view->composerBox()->isVisible());
  view->setInputText(QStringLiteral("  你好 \n"));
  ASSERT_TRUE(view->canSend());
  view->send();
  ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, "POST", "/api/native/chat/events") == 1; }));
  for (const RecordedRequest& request : fake.requests()) {
    if (request.path != QLatin1String("/api/native/chat/events")) continue;
    EXPECT_EQ(request.json().value("session_id"), QJsonValue("s-w"));
    EXPECT_EQ(request.json().value("messages").toArray().last().toObject().value("content"),
              QJsonValue("你好"));
  }
  EXPECT_TRUE(view->inputText().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !app.chatEngine().isPending(); }));
  EXPECT_EQ(view->list()->widget()->layout()->count(), 3)
      << "the question, its answer and the stretch under them";
  window->close();
}

// The window's footers show a message's day as the main list does.
TEST_F(MenuBarChatWindowTest, FootersOfOlderMessagesNameTheirDay) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.state().setIsAuthenticated(true);
  const QDate today = QDate::currentDate();
  const struct {
    QDateTime at;
    QString shown;
  } cases[] = {
      {QDateTime(QDate(2024, 3, 3), QTime(14, 7)), QStringLiteral("3月3日 14:07")},
      {QDateTime(today.addDays(-1), QTime(8, 5)), QStringLiteral("昨天 08:05")},
      {QDateTime(today, QTime(0, 0)), QStringLiteral("00:00")},
  };
  QList<ChatMessage> messages;
  for (const auto& c : cases) {
    ChatMessage m = ChatMessage::make(QStringLiteral("m%1").arg(messages.size()),
                                      ChatMessage::Role::user, QStringLiteral("问题"), false);
    m.timestamp = c.at.toUTC();
    messages.append(m);
  }
  app.chatEngine().setCurrentSessionId(QStringLiteral("s-days"));
  app.chatEngine().setMessages(messages);

  app.menuBar().openChatWindow();
  ASSERT_EQ(chatWindows().size(), 1);
  QWidget* window = chatWindows().first();
  const QList<MessageActionsFooter*> footers = window->findChildren<MessageActionsFooter*>();
  ASSERT_EQ(footers.size(), std::size(cases));
  for (qsizetype i = 0; i < footers.size(); ++i) {
    auto* time =
        qobject_cast<QLabel*>(footers[i]->partWidget(MessageActionRules::FooterPart::statusText));
    ASSERT_NE(time, nullptr) << i;
    EXPECT_EQ(time->text(), cases[i].shown) << i;
  }
  window->close();
}

TEST_F(MenuBarChatWindowTest, ARegenerateWithAnotherModelSendsOnlyOnceTheServiceTookIt) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-r"));
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.config().setDeviceId(QStringLiteral("device-r"));
  app.config().setUserUnionId(QStringLiteral("on_r"));
  app.state().setIsAuthenticated(true);
  WebSocketChatService& engine = app.chatEngine();
  engine.setCurrentSessionId(QStringLiteral("s-r"));
  const ChatMessage asked = ChatMessage::make(QStringLiteral("q"), ChatMessage::Role::user,
                                              QStringLiteral("再答一次"), false);
  const ChatMessage answered = ChatMessage::make(QStringLiteral("a"), ChatMessage::Role::assistant,
                                                 QStringLiteral("答"), false);
  engine.setMessages({asked, answered});
  fake.on("PATCH", "/api/native/sessions/s-r", FakeReply::json(QJsonObject(), 500));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "done"}, {"msg_id", "srv-r"}}}));
  const MessageRowKit& kit = Wiring::messageRowKit(app);

  kit.actions.regenerateWithModel(answered, QStringLiteral("m-refused"));
  ASSERT_TRUE(waitUntil(
      [&] { return app.state().bubbleMessage() == QStringLiteral("切换模型失败，请重试"); }));
  EXPECT_EQ(requestsTo(fake, "POST", "/api/native/chat/events"), 0)
      << "a refused model sends nothing";

  fake.on("PATCH", "/api/native/sessions/s-r", FakeReply::json(QJsonObject()));
  kit.actions.regenerateWithModel(answered, QStringLiteral("m-ok"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, "POST", "/api/native/chat/events") == 1; }));
  qsizetype patchAt = -1, turnAt = -1;
  for (qsizetype i = 0; i < fake.requests().size(); ++i) {
    const RecordedRequest& request = fake.requests()[i];
    if (request.method == "PATCH" && request.json().value("model") == QJsonValue("m-ok"))
      patchAt = i;
    if (request.path == QLatin1String("/api/native/chat/events")) turnAt = i;
  }
  EXPECT_GE(patchAt, 0);
  EXPECT_GT(turnAt, patchAt);
}

}  // namespace
