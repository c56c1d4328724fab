#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/SidePanelServices.h"
#include "app/ViewPlaceholder.h"
#include "app/wiring/Chat.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/ComposerAssistPanels.h"
#include "chat/composer/ComposerChrome.h"
#include "chat/composer/ComposerHintsView.h"
#include "chat/composer/ComposerListsView.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/ForcedSkillBanner.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/composer/ProjectFolderChip.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/EngineDriver.h"
#include "chat/list/ChatBubbleView.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/ProjectContainer.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/ui/ChatHeaderBar.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "chat/ui/MessageActionsFooter.h"
#include "core/ConfigManager.h"
#include "core/LocalFolderRecord.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using ChatColumnTest = AppServicesTestBed;

// The "/" typed in the main window's composer lists the tenant's skills above the input box,
// and the skill button sits under it.
TEST_F(ChatColumnTest, ASlashInTheMainWindowListsSkills) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-s"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-s"));
  app.config().setTenantCode(QStringLiteral("tenant-s"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  fake.on(
      "GET", "/client/scene-hall/catalog",
      FakeReply::envelope(QJsonObject{
          {"items", QJsonArray{QJsonObject{
                        {"id", "w"}, {"name", "周报助手"}, {"description", "按周汇总进展"}}}}}));

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* tools = column->findChild<ComposerToolRow*>();
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->attachmentButton()->isVisible());
  auto* lists = column->findChild<ComposerListsView*>();
  ASSERT_NE(lists, nullptr);
  EXPECT_FALSE(lists->isVisible());

  PasteAwareTextView* editor = column->composer()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "/zb");
  ASSERT_TRUE(waitUntil([&] { return lists->rows()->count() == 1; }));
  EXPECT_TRUE(lists->isVisible());
  EXPECT_EQ(lists->title()->text(), QStringLiteral("使用技能"));
  // The row has an icon, and the description on its own line under the name.
  const QListWidgetItem* row = lists->rows()->item(0);
  EXPECT_FALSE(row->icon().isNull());
  EXPECT_EQ(row->text(), QStringLiteral("周报助手\n按周汇总进展"));
  EXPECT_EQ(row->sizeHint().height(), ComposerListsView::doubleRowHeight);
}

// With the native chat, the signed-in window's chat column holds the composer: a typed turn
// creates the first session and goes to the chat request.
TEST_F(ChatColumnTest, ATurnTypedInTheMainWindowReachesTheChatRequest) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-c"));
  AppServices& app = wiredServices();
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

// The assembled column in both themes, with every band and panel showing: the PNGs go to
// the working folder (the build tree) to be looked at.
TEST_F(ChatColumnTest, TheAssembledColumnRendersInBothThemes) {
  AppServices& app = wiredServices();
  app.conversations().setSelectableModels(
      {{"glm-4", QStringLiteral("GLM 4"), QStringLiteral("价格低"), true, {}, {}}});
  // Owned here, so the column goes before the services it reads.
  const std::unique_ptr<QWidget> made(Wiring::makeChatColumn(app));
  auto* column = qobject_cast<ChatColumnView*>(made.get());
  ASSERT_NE(column, nullptr);
  column->resize(720, 760);
  column->setPageHint(
      true,
      QVariantMap{
          {"tools", QVariantList{QVariantMap{{"description", QStringLiteral("填写报销单")}}}}});
  EngineDriver::shown(app.chatEngine())
      .setContextWarning(QStringLiteral("上下文已用 90%，建议新开会话"));
  app.state().setFeishuBindPromptTenant(QStringLiteral("示例公司"));
  ForcedSkill skill;
  skill.id = QStringLiteral("w");
  skill.name = QStringLiteral("周报助手");
  app.state().setPendingForcedSkill(skill);
  ComposerModel& model = app.features().composer();
  model.setInputText(QStringLiteral("我正在写的"));
  Q_EMIT app.chatEngine().chatEditUserMessage(QStringLiteral("帮我整理本周的销售数据"));
  column->show();
  EXPECT_TRUE(column->hints()->pageBand()->isVisible());
  EXPECT_TRUE(column->findChild<ForcedSkillBanner*>()->isVisible());
  EXPECT_TRUE(column->findChild<ComposerAssistPanels*>()->undoPill()->isVisible());
  EXPECT_EQ(column->toolRow()->sendControl(), ComposerChrome::SendControl::send);

  QList<QImage> shots;
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app.theme().setThemeMode(mode);
    QApplication::processEvents();
    const QImage shot = column->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(
        QStringLiteral("chat-column-%1.png")
            .arg(mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark")));
    shots.append(shot);
  }
  // The input box is drawn from the theme: its fill differs between the two.
  const QPoint inBox = column->composer()->mapTo(column, QPoint(30, 6));
  EXPECT_NE(shots[0].pixelColor(inBox), shots[1].pixelColor(inBox));
}

// The main area follows the shown session, a web-page session whose page offers no hint gets
// the notice in place of the input, and a session in a project names its folder.
TEST_F(ChatColumnTest, TheColumnFollowsTheShownSession) {
  AppServices& app = wiredServices();
  // Owned here, so the column goes before the services it reads.
  const std::unique_ptr<QWidget> made(Wiring::makeChatColumn(app));
  auto* column = qobject_cast<ChatColumnView*>(made.get());
  ASSERT_NE(column, nullptr);
  auto* list = new QLabel(QStringLiteral("the list"));
  column->setMessageList(list);
  column->show();
  WebSocketChatService& engine = app.chatEngine();
  const auto shows = [&](QWidget* widget) {
    return column->mainArea()->currentWidget()->isAncestorOf(widget);
  };
  EXPECT_EQ(column->mainArea()->currentWidget()->findChild<ViewPlaceholder*>()->objectName(),
            QStringLiteral("ChatEmptyStateView"));

  QTemporaryDir stores{QDir::homePath() + QStringLiteral("/stores-XXXXXX")};
  ASSERT_TRUE(app.sessionFolders().localFolders().remember(stores.path()));
  ProjectContainer project;
  project.id = QStringLiteral("p1");
  project.name = QStringLiteral("门店经营");
  project.folderPath = stores.path();
  app.containers().setProjects({project});
  Conversation inProject;
  inProject.id = QStringLiteral("s1");
  inProject.containerId = QStringLiteral("p1");
  Conversation onPage;
  onPage.id = QStringLiteral("s2");
  onPage.webURL = QStringLiteral("https://shop.example/orders");
  app.conversations().setConversations({inProject, onPage});

  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s1"));
  EngineDriver::shown(engine).setIsLoadingMessages(true);
  EXPECT_EQ(column->progressNote()->text(), QStringLiteral("加载中…"));
  EXPECT_TRUE(column->progressNote()->isVisible());
  EngineDriver::shown(engine).setMessages({ChatMessage::make(
      QStringLiteral("m1"), ChatMessage::Role::user, QStringLiteral("你好"), false)});
  EngineDriver::shown(engine).setIsLoadingMessages(false);
  EXPECT_TRUE(shows(list));
  ASSERT_TRUE(column->folderChip()->isVisible());
  EXPECT_EQ(column->folderChip()->titleLabel()->text(), QStringLiteral("门店经营"));
  EXPECT_EQ(column->folderChip()->path(), stores.path());
  EXPECT_FALSE(column->pageUnsupportedNotice()->isVisible());

  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s2"));
  EXPECT_FALSE(column->folderChip()->isVisible());
  EXPECT_TRUE(column->pageUnsupportedNotice()->isVisible());
  EXPECT_FALSE(column->composer()->isVisible());
  app.features().composer().setInputText(QStringLiteral("帮我查订单"));
  EXPECT_FALSE(column->toolRow()->canSend());
  column->setPageHint(true, std::nullopt);
  EXPECT_FALSE(column->pageUnsupportedNotice()->isVisible());
  EXPECT_TRUE(column->composer()->isVisible());
  EXPECT_TRUE(column->toolRow()->canSend());
}

// The folder chip and the placeholder name the folder the session really works in, the one its
// header names: a folder the service named that this account declined, that was never allowed
// here, or that is refused whoever names it, is no folder of the session's.
TEST_F(ChatColumnTest, TheFolderChipNamesOnlyTheFolderTheHeaderNames) {
  AppServices& app = wiredServices();
  app.config().setUserUnionId(QStringLiteral("user-f"));
  const std::unique_ptr<QWidget> made(Wiring::makeChatColumn(app));
  auto* column = qobject_cast<ChatColumnView*>(made.get());
  ASSERT_NE(column, nullptr);
  column->show();
  auto* header = column->findChild<ChatHeaderBar*>();
  ASSERT_NE(header, nullptr);
  const QString under = QDir::homePath() + QStringLiteral("/folder-XXXXXX");
  QTemporaryDir bound{under}, declined{under}, unasked{under};
  LocalFolderRecord& folders = app.sessionFolders().localFolders();
  ASSERT_TRUE(folders.remember(bound.path()));
  EXPECT_FALSE(folders.answer(declined.path(), false));
  const struct {
    const char* id;
    QString folder;
    bool used;
  } cases[] = {{"bound", bound.path(), true},
               {"declined", declined.path(), false},
               {"unasked", unasked.path(), false},
               {"refused", QStringLiteral("/etc"), false}};
  Conversations sessions;
  for (const auto& c : cases) {
    Conversation session;
    session.id = QString::fromLatin1(c.id);
    session.folderPath = c.folder;
    sessions << session;
  }
  app.conversations().setConversations(sessions);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QString::fromLatin1(c.id));
    EXPECT_EQ(header->currentFolderPath(), c.used ? std::optional(c.folder) : std::nullopt);
    EXPECT_EQ(column->folderChip()->isVisible(), c.used);
    if (c.used) EXPECT_EQ(column->folderChip()->path(), c.folder);
    EXPECT_EQ(app.features().composer().placeholder().endsWith(QStringLiteral("  @ 引用文件")),
              c.used);
  }
}

// The signed-in window's chat column shows the shown session's messages in the message list,
// at its newest end, a streaming reply included. With VELTO_SCREENSHOT_DIR set, the window is
// also drawn there in light and dark.
TEST_F(ChatColumnTest, TheMainWindowShowsTheSessionInTheMessageList) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-l"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-l"));
  app.config().setUserName(QStringLiteral("小王"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  app.state().setUserName(QStringLiteral("小王"));

  QList<ChatMessage> messages;
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
  for (int i = 0; i < 60; ++i) {
    const bool user = i % 2 == 0;
    ChatMessage m = ChatMessage::make(
        QStringLiteral("h%1").arg(i), user ? ChatMessage::Role::user : ChatMessage::Role::assistant,
        user ? QStringLiteral("第 %1 个问题：本月的差旅报销超标了吗？").arg(i)
             : QStringLiteral("查过了。**结论**：\n\n- 总额未超标\n- 有两笔住宿偏高\n\n"
                              "建议补充说明后再提交。"),
        false);
    m.timestamp = start.addSecs(i);
    messages.append(m);
  }
  ThinkingStep read;
  read.type = ThinkingStepType::toolCall;
  read.toolName = QStringLiteral("read_file");
  read.status = StepStatus::completed;
  read.durationSeconds = 1.2;
  ThinkingStep search = read;
  search.id = ThinkingStep::newId();
  search.toolName = QStringLiteral("web_search");
  search.status = StepStatus::running;
  messages.append(ChatMessage::make(QStringLiteral("u-last"), ChatMessage::Role::user,
                                    QStringLiteral("帮我整理成一页周报"), false));
  ChatMessage done =
      ChatMessage::make(QStringLiteral("a-done"), ChatMessage::Role::assistant, {}, false);
  done.contentBlocks = {ContentBlock::makeThinking(QStringLiteral("先读取报销明细，再归纳。")),
                        ContentBlock::makeTool(read),
                        ContentBlock::makeText(QStringLiteral("## 本周报销\n\n| 项目 | 金额 |\n|"
                                                              " --- | --- |\n| 差旅 | 3200 |\n|"
                                                              " 餐饮 | 860 |"))};
  messages.append(done);
  messages.append(ChatMessage::make(QStringLiteral("u-more"), ChatMessage::Role::user,
                                    QStringLiteral("再查一下上周的对比"), false));
  ChatMessage live =
      ChatMessage::make(QStringLiteral("a-live"), ChatMessage::Role::assistant, {}, true);
  live.contentBlocks = {ContentBlock::makeText(QStringLiteral("上周的差旅合计 2800 元，")),
                        ContentBlock::makeTool(search)};
  messages.append(live);
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-list"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine()).setMessages(messages);

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 860);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* view = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(view, nullptr);
  ChatMessageListView* list = view->list();
  ASSERT_TRUE(waitUntil([&] { return list->visibleRowIds().contains(QStringLiteral("a-live")); }));
  list->settle();
  EXPECT_EQ(list->scrollOffset(), list->maxScrollOffset());
  EXPECT_TRUE(list->rowView(QStringLiteral("a-done")));

  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    app.theme().setThemeMode(mode);
    QCoreApplication::processEvents();
    list->settle();
    EXPECT_TRUE(window.grab().save(
        QDir(folder).filePath(QStringLiteral("message-list-%1.png").arg(QLatin1String(name)))));
  }
}

// The footer of an older message names its day, as the row's own time text does.
TEST_F(ChatColumnTest, FootersOfOlderMessagesNameTheirDay) {
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const QDate today = QDate::currentDate();
  const struct {
    const char* id;
    QDateTime at;
    QString shown;
  } cases[] = {
      {"older", QDateTime(QDate(2024, 3, 3), QTime(14, 7)), QStringLiteral("3月3日 14:07")},
      {"yesterday", QDateTime(today.addDays(-1), QTime(8, 5)), QStringLiteral("昨天 08:05")},
      {"today", QDateTime(today, QTime(0, 0)), QStringLiteral("00:00")},
  };
  QList<ChatMessage> messages;
  for (const auto& c : cases) {
    ChatMessage m = ChatMessage::make(QString::fromLatin1(c.id), ChatMessage::Role::user,
                                      QStringLiteral("问题"), false);
    m.timestamp = c.at.toUTC();
    messages.append(m);
  }
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-days"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine()).setMessages(messages);

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 860);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* view = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(view, nullptr);
  ChatMessageListView* list = view->list();
  for (const auto& c : cases) {
    const QString id = QString::fromLatin1(c.id);
    ASSERT_TRUE(waitUntil([&] { return list->rowView(id) != nullptr; })) << c.id;
    auto* footer = list->rowView(id)->findChild<MessageActionsFooter*>();
    ASSERT_NE(footer, nullptr) << c.id;
    auto* time =
        qobject_cast<QLabel*>(footer->partWidget(MessageActionRules::FooterPart::statusText));
    ASSERT_NE(time, nullptr) << c.id;
    EXPECT_EQ(time->text(), c.shown) << c.id;
  }
}

// Long messages in the main window's list show folded: the user's with its in-place toggle,
// the assistant's with the reader's link; a short reply keeps the row's own text.
TEST_F(ChatColumnTest, LongMessagesOfTheListAreFolded) {
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const QString longLine = QStringLiteral("这是一段很长的说明文字，用来检查折叠。").repeated(400);
  QList<ChatMessage> messages{
      ChatMessage::make(QStringLiteral("u-long"), ChatMessage::Role::user, longLine, false),
      ChatMessage::make(QStringLiteral("a-long"), ChatMessage::Role::assistant, longLine, false),
      ChatMessage::make(QStringLiteral("u-short"), ChatMessage::Role::user, QStringLiteral("好的"),
                        false)};
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-fold"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine()).setMessages(messages);

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 860);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* view = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(view, nullptr);
  ChatMessageListView* list = view->list();
  for (const QString& id : {QStringLiteral("u-long"), QStringLiteral("a-long")}) {
    list->scrollToMessage(id);
    ASSERT_TRUE(waitUntil([&] { return list->rowView(id) != nullptr; })) << id.toStdString();
  }
  EXPECT_TRUE(list->rowView(QStringLiteral("u-long"))->findChild<ChatUserFoldableText*>());
  EXPECT_TRUE(list->rowView(QStringLiteral("a-long"))->findChild<ChatAssistantFoldedText*>());
  ASSERT_TRUE(waitUntil([&] { return list->rowView(QStringLiteral("u-short")) != nullptr; }));
  EXPECT_FALSE(list->rowView(QStringLiteral("u-short"))->findChild<ChatUserFoldableText*>());
}

// A long reply that streams in lands in a text block of the message; its row shows the
// preview with the reader's link, and the link opens the reader window with the whole text.
TEST_F(ChatColumnTest, ALongStreamedReplyIsFoldedAndOpensInTheReader) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-l"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-l"));
  app.config().setUserUnionId(QStringLiteral("on_l"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  QString reply;
  for (int i = 1; i <= 200; ++i) reply += QStringLiteral("第 %1 行：流式回复的内容。\n").arg(i);
  reply += QStringLiteral("最后一行");
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-l"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", reply.left(3000)}},
                             QJsonObject{{"type", "chunk"}, {"content", reply.mid(3000)}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-l"}}}));

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  PasteAwareTextView* editor = column->composer()->editor();
  editor->setFocus();
  QTest::keyClicks(editor, "hello");
  QTest::keyClick(editor, Qt::Key_Return);

  WebSocketChatService& engine = app.chatEngine();
  const auto finished = [&] {
    const QList<ChatMessage> messages = engine.messages();
    return !messages.isEmpty() && messages.last().role == ChatMessage::Role::assistant &&
           !messages.last().isStreaming && messages.last().text == reply;
  };
  ASSERT_TRUE(waitUntil(finished));
  ASSERT_FALSE(engine.messages().last().contentBlocks.isEmpty());
  const QString id = engine.messages().last().id;
  auto* view = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(view, nullptr);
  ChatMessageListView* list = view->list();
  list->scrollToMessage(id);
  ChatAssistantFoldedText* folded = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QWidget* row = list->rowView(id);
    folded = row ? row->findChild<ChatAssistantFoldedText*>() : nullptr;
    return folded != nullptr && folded->isVisible();
  }));
  EXPECT_EQ(folded->expandButton()->text(),
            QStringLiteral("展开全文（%1 字）").arg(LongMessageFold::characterCount(reply)));
  EXPECT_FALSE(folded->streamingNote()->isVisible());

  // The row may have been remade meanwhile; the link is pressed on the one on screen.
  ChatLongTextReaderView* reader = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QWidget* row = list->rowView(id);
    folded = row ? row->findChild<ChatAssistantFoldedText*>() : nullptr;
    if (!folded || !folded->isVisible()) return false;
    folded->expandButton()->click();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* found = top->findChild<ChatLongTextReaderView*>()) reader = found;
    return reader != nullptr;
  }));
  EXPECT_TRUE(reader->window()->isVisible());
  EXPECT_EQ(reader->text(), reply);
  reader->window()->close();
}

// The rows of `widget` under the last one it paints on, counted from its drawing.
int blankBelowInk(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  if (image.isNull()) return 0;
  const QRgb ground = image.pixel(image.width() - 1, image.height() - 1);
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = 0; x < image.width(); ++x)
      if (qAbs(qGray(image.pixel(x, y)) - qGray(ground)) > 40)
        return int((image.height() - 1 - y) / image.devicePixelRatio());
  return 0;
}

// Replies drawn in a column that was just built, or that the side panel narrowed and widened
// again, end at their last line: no blank before a tool step or above the reply's time.
TEST_F(ChatColumnTest, RepliesLeaveNoBlankBeforeTheirStepsOrTheirTime) {
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  ThinkingStep list;
  list.type = ThinkingStepType::toolCall;
  list.toolName = QStringLiteral("list_dir");
  list.status = StepStatus::completed;
  list.toolResult = QStringLiteral("{\"a\":1,\"b\":2,\"c\":3}");
  QList<ChatMessage> messages;
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
  for (int i = 0; i < 3; ++i) {
    messages.append(ChatMessage::make(QStringLiteral("u%1").arg(i), ChatMessage::Role::user,
                                      QStringLiteral("看看文件夹里的文件"), false));
    ChatMessage reply = ChatMessage::make(
        QStringLiteral("a%1").arg(i), ChatMessage::Role::assistant,
        QStringLiteral(
            "你好！这是本地演示服务的回答。试试这些说法：\n\n- 「给我一个**表格**和代码」\n"
            "- 「帮我**分析**一下毛利」\n- 「看看我的**文件**」"),
        false);
    if (i > 0)
      reply.contentBlocks = {
          ContentBlock::makeText(QStringLiteral("我先看看绑定文件夹里有什么。\n\n")),
          ContentBlock::makeTool(list),
          ContentBlock::makeText(QStringLiteral("找到了 README.md，读一下它的内容。"))};
    messages.append(reply);
  }
  for (qsizetype i = 0; i < messages.size(); ++i) messages[i].timestamp = start.addSecs(i);
  // The window is on screen before the session's history arrives, as when a session is opened.
  MainWindow window(app, app.updates(), true);
  window.resize(1600, 1000);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-gaps"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine()).setMessages(messages);
  QHash<QString, QList<int>> firstHeights;
  int firstWidth = -1;
  const auto blanks = [&](const char* when) {
    auto* column = window.findChild<ChatColumnView*>();
    ASSERT_NE(column, nullptr) << when;
    auto* view = qobject_cast<ChatMessagesScrollView*>(column->messageList());
    ASSERT_NE(view, nullptr) << when;
    ChatMessageListView* rows = view->list();
    ASSERT_TRUE(waitUntil([&] { return rows->rowView(QStringLiteral("a2")) != nullptr; }));
    // The side panel's opening and closing resize the column over a few frames; a blank that
    // lasts is the fault, one drawn mid-way is not.
    waitUntil([&] {
      rows->settle();
      for (const QString& id : {QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2")}) {
        ChatBubbleView* row = rows->rowView(id);
        if (!row || row->isHidden()) continue;
        for (QWidget* piece : row->itemViews())
          if (blankBelowInk(piece) > 12) return false;
        if (row->textPiece()->isVisible() && blankBelowInk(row->textPiece()) > 12) return false;
      }
      return true;
    });
    rows->settle();
    for (const QString& id : {QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2")}) {
      ChatBubbleView* row = rows->rowView(id);
      if (!row || row->isHidden()) continue;
      // Each piece starts within the column's spacing of the one above it.
      QList<QWidget*> pieces;
      if (row->textPiece()->isVisible()) pieces << row->textPiece();
      pieces << row->itemViews();
      pieces << row->footer();
      int bottom = -1;
      QList<int> heights;
      for (QWidget* piece : pieces) {
        const QRect box(piece->mapTo(row, QPoint(0, 0)), piece->size());
        if (bottom >= 0) EXPECT_LE(box.top() - bottom, 12) << when << " " << id.toStdString();
        bottom = box.bottom();
        heights << box.height();
        // What the piece draws reaches its bottom: no blank is held inside it either.
        if (piece != row->footer())
          EXPECT_LE(blankBelowInk(piece), 12)
              << when << " " << id.toStdString() << " " << piece->metaObject()->className();
      }
      // At the width the column first had, every piece is as tall as it was then.
      if (!firstHeights.contains(id))
        firstHeights.insert(id, heights);
      else if (rows->width() == firstWidth)
        EXPECT_EQ(heights, firstHeights.value(id)) << when << " " << id.toStdString();
    }
    if (firstWidth < 0) firstWidth = rows->width();
  };
  blanks("built");
  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);
  store->openFileTab(QStringLiteral("/tmp/report.docx"), PanelOwner::session("s-gaps"));
  ASSERT_TRUE(waitUntil([&] { return window.view().widths().present; }));
  blanks("beside the side panel");
  store->closeFileTab();
  ASSERT_TRUE(waitUntil([&] { return !window.view().widths().present; }));
  blanks("side panel closed");
}

}  // namespace
