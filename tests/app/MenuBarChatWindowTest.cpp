// The small chat window from the menu bar, and the message rows' actions on the app's own
// engine and conversations.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MenuBarManager.h"
#include "app/MessageRowParts.h"
#include "app/wiring/Chat.h"
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ConfirmOutcome.h"
#include "chat/engine/EngineDriver.h"
#include "chat/list/ChatBubbleView.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/LiveStatusLine.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/MenuBarChatWindow.h"
#include "chat/ui/MessageActionsFooter.h"
#include "chat/ui/MessageRowKit.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>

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
  AppServices& app = wiredServices();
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
  EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("OfficeFilesMenu")))
      << "the office files menu sits above the composer";
  EXPECT_FALSE(view->composerBox()->isVisible()) << "no session yet";
  EXPECT_TRUE(view->sessionPlaceholder()->isVisible());

  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-w"));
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
  auto* list = window->findChild<ChatMessageListView*>();
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitUntil([&] { return list->content().messages.size() == 2; }))
      << "the question and its answer";
  window->close();
}

// Many trays never deliver a middle click; the menu has the window's entry.
TEST_F(MenuBarChatWindowTest, TheTrayMenuOpensTheChatWindow) {
  AppServices& app = wiredServices();
  MenuBarManager& menuBar = app.menuBar();
  menuBar.setup(app.state(), MenuBarManager::Collaborators{.updates = app.updates(),
                                                           .windows = app.windows(),
                                                           .quit = {},
                                                           .confirm = {},
                                                           .startMascot = {},
                                                           .stopMascot = {}});
  QAction* entry = nullptr;
  for (QAction* action : menuBar.menu()->actions())
    if (action->text() == QStringLiteral("打开聊天窗口")) entry = action;
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isEnabled());
  entry->trigger();
  ASSERT_EQ(chatWindows().size(), 1);
  EXPECT_TRUE(app.state().isChatWindowOpen());
  chatWindows().first()->close();
}

// A reply streams into a long session: the rows of the messages it does not change stay the
// same widgets, and a card the user answered keeps its answer.
TEST_F(MenuBarChatWindowTest, AStreamedReplyRedrawsOnlyItsOwnRowInALongSession) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-l"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-l"));
  app.config().setUserUnionId(QStringLiteral("on_l"));
  app.state().setIsAuthenticated(true);
  WebSocketChatService& engine = app.chatEngine();
  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s-long"));
  QList<ChatMessage> history;
  for (int i = 0; i < 600; ++i) {
    const bool user = i % 2 == 0;
    history.append(ChatMessage::make(
        QStringLiteral("m%1").arg(i), user ? ChatMessage::Role::user : ChatMessage::Role::assistant,
        user ? QStringLiteral("问题 %1").arg(i) : QStringLiteral("回答 %1").arg(i), false));
  }
  ConfirmActionData action;
  action.handleId = QStringLiteral("h-l");
  action.message = QStringLiteral("删除 3 条记录？");
  action.receivedAt = QDateTime::currentDateTimeUtc();
  history.last().contentBlocks = {ContentBlock::makeText(QStringLiteral("需要你确认。")),
                                  ContentBlock::makeConfirmAction(action)};
  EngineDriver::shown(engine).setMessages(history);
  auto gate = std::make_shared<StreamGate>();
  const QStringList chunks{QStringLiteral("第一段"), QStringLiteral("，第二段"),
                           QStringLiteral("，第三段")};
  QList<QJsonObject> events;
  for (const QString& chunk : chunks) events << QJsonObject{{"type", "chunk"}, {"content", chunk}};
  events << QJsonObject{{"type", "done"}, {"msg_id", "srv-l"}};
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events", FakeReply::events(events).gatedBy(gate));

  app.menuBar().openChatWindow();
  ASSERT_EQ(chatWindows().size(), 1);
  QWidget* window = chatWindows().first();
  auto* view = window->findChild<ChatWindowView*>();
  auto* list = window->findChild<ChatMessageListView*>();
  ASSERT_TRUE(view && list);
  const QString cardRow = history.last().id;
  ASSERT_TRUE(waitUntil([&] { return list->rowView(cardRow) != nullptr; }));
  EXPECT_LT(list->builtRowCount(), 100) << "rows far from the viewport have no widgets";
  auto* card = list->rowView(cardRow)->findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  card->cancel();
  QHash<QString, QPointer<ChatBubbleView>> shown;
  for (const QString& id : list->visibleRowIds()) shown.insert(id, list->rowView(id));
  ASSERT_TRUE(shown.contains(cardRow));

  view->setInputText(QStringLiteral("总结一下"));
  view->send();
  QString streamed;
  for (const QString& chunk : chunks) {
    streamed += chunk;
    gate->release();
    ASSERT_TRUE(waitUntil([&] {
      const QList<ChatMessage>& rows = list->content().messages;
      return rows.size() == history.size() + 2 && rows.last().text == streamed;
    })) << streamed.toStdString();
    ChatBubbleView* reply = list->rowView(list->content().messages.last().id);
    ASSERT_TRUE(reply);
    if (list->content().messages.last().isStreaming)
      EXPECT_TRUE(reply->liveStatusLine()) << "the streaming reply's status line";
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
      ASSERT_TRUE(it.value()) << it.key().toStdString() << " was built again";
      EXPECT_EQ(list->rowView(it.key()), it.value().data()) << it.key().toStdString();
    }
  }
  // With VELTO_SCREENSHOT_DIR set, a window of each theme is drawn while the reply streams.
  if (const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !folder.isEmpty()) {
    QDir().mkpath(folder);
    for (const auto& [mode, name] :
         {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
      app.theme().setThemeMode(mode);
      std::unique_ptr<QWidget> shot(Wiring::makeChatWindowView(app));
      shot->resize(480, 600);
      shot->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(shot.get()));
      QCoreApplication::processEvents();
      EXPECT_TRUE(shot->grab().save(QDir(folder).filePath(
          QStringLiteral("menu-bar-chat-window-streaming-%1.png").arg(QLatin1String(name)))));
    }
  }
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !engine.isPending(); }));
  ASSERT_TRUE(waitUntil([&] { return !list->content().messages.last().isStreaming; }));
  ASSERT_TRUE(shown.value(cardRow));
  EXPECT_EQ(list->rowView(cardRow)->findChild<ConfirmActionCard*>(), card);
  EXPECT_EQ(card->state(), ConfirmActionCard::CardState::cancelled);
  EXPECT_TRUE(card->shownTexts().contains(QStringLiteral("已取消")));
  EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("confirm")));
  window->close();
}

// A card cancelled in the window after its time ran out asks the service nothing; the engine
// answers it from the same book, so a later confirm of that card sends nothing either.
TEST_F(MenuBarChatWindowTest, ACardTheRowSettledIsSettledForTheEngine) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-k"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-k"));
  app.config().setUserUnionId(QStringLiteral("on_k"));
  app.state().setIsAuthenticated(true);
  WebSocketChatService& engine = app.chatEngine();
  ConfirmActionData action;
  action.handleId = QStringLiteral("h-k");
  action.message = QStringLiteral("删除 3 条记录？");
  action.ttlSeconds = 30;
  action.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
  ChatMessage reply = ChatMessage::make(QStringLiteral("m-k"), ChatMessage::Role::assistant,
                                        QStringLiteral("需要你确认。"), false);
  reply.contentBlocks = {ContentBlock::makeConfirmAction(action)};
  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s-k"));
  EngineDriver::shown(engine).setMessages({reply});

  app.menuBar().openChatWindow();
  ASSERT_EQ(chatWindows().size(), 1);
  QWidget* window = chatWindows().first();
  auto* card = window->findChild<ConfirmActionCard*>();
  ASSERT_TRUE(card);
  card->cancel();
  ASSERT_EQ(card->state(), ConfirmActionCard::CardState::cancelled);
  const QString key = CardOutcomes::keyOf(reply.contentBlocks.constFirst());
  EXPECT_EQ(app.cardOutcomes()->confirm(key).state, CardOutcomes::Confirm::State::cancelled);

  std::optional<ConfirmOutcome> answer;
  engine.confirmAction(
      action.handleId, QStringLiteral("s-k"), false,
      [&answer](const ConfirmOutcome& outcome) { answer = outcome; }, key);
  ASSERT_TRUE(answer) << "the engine answered from the book at once";
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->cardState, ConfirmCardState::resolved);
  QCoreApplication::processEvents();
  EXPECT_EQ(requestsTo(fake, "POST", QStringLiteral("/api/native/confirm_action")), 0);
  window->close();
}

// The window's footers show a message's day as the main list does.
TEST_F(MenuBarChatWindowTest, FootersOfOlderMessagesNameTheirDay) {
  AppServices& app = wiredServices();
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
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-days"));
  EngineDriver::shown(app.chatEngine()).setMessages(messages);

  app.menuBar().openChatWindow();
  ASSERT_EQ(chatWindows().size(), 1);
  QWidget* window = chatWindows().first();
  ASSERT_EQ(window->findChildren<MessageActionsFooter*>().size(), std::size(cases));
  auto* list = window->findChild<ChatMessageListView*>();
  ASSERT_TRUE(list);
  for (qsizetype i = 0; i < messages.size(); ++i) {
    ChatBubbleView* row = list->rowView(messages[i].id);
    auto* footer = row ? row->findChild<MessageActionsFooter*>() : nullptr;
    ASSERT_NE(footer, nullptr) << i;
    auto* time =
        qobject_cast<QLabel*>(footer->partWidget(MessageActionRules::FooterPart::statusText));
    ASSERT_NE(time, nullptr) << i;
    EXPECT_EQ(time->text(), cases[i].shown) << i;
  }
  window->close();
}

TEST_F(MenuBarChatWindowTest, ARegenerateWithAnotherModelSendsOnlyOnceTheServiceTookIt) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-r"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-r"));
  app.config().setUserUnionId(QStringLiteral("on_r"));
  app.state().setIsAuthenticated(true);
  WebSocketChatService& engine = app.chatEngine();
  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s-r"));
  const ChatMessage asked = ChatMessage::make(QStringLiteral("q"), ChatMessage::Role::user,
                                              QStringLiteral("再答一次"), false);
  const ChatMessage answered = ChatMessage::make(QStringLiteral("a"), ChatMessage::Role::assistant,
                                                 QStringLiteral("答"), false);
  EngineDriver::shown(engine).setMessages({asked, answered});
  fake.on("PATCH", "/api/native/sessions/s-r", FakeReply::json(QJsonObject(), 500));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "done"}, {"msg_id", "srv-r"}}}));
  const MessageRowKit& kit = app.features().messageRows().kit;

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
