// The small chat window opened with no session shown offers what its hint asks for: a new
// session, made by the service and then shown, or one of the newest sessions the app holds.
#include "AppServicesTestBed.h"

#include "app/MenuBarManager.h"
#include "app/wiring/Chat.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/MenuBarChatWindow.h"
#include "core/ConfigManager.h"
#include "support/FakeReply.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QTest>

namespace {

class ChatWindowStartTest : public AppServicesTestBed {
 protected:
  AppServices& signedIn() {
    credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-n"));
    AppServices& app = wiredServices();
    app.config().setDeviceId(QStringLiteral("device-n"));
    app.config().setUserUnionId(QStringLiteral("on_n"));
    app.state().setIsAuthenticated(true);
    fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
    return app;
  }

  // Seven sessions, listed out of their order: "s0" changed longest ago, "s6" last.
  static Conversations heldSessions() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Conversations sessions;
    for (int i : {3, 0, 6, 1, 5, 2, 4}) {
      Conversation session;
      session.id = QStringLiteral("s%1").arg(i);
      session.title = QStringLiteral("会话 %1").arg(i);
      session.updatedAt = now.addSecs(-3600 + 60 * i);
      session.createdAt = session.updatedAt;
      sessions.append(session);
    }
    return sessions;
  }

  ChatWindowView* openWindow(AppServices& app) {
    app.menuBar().openChatWindow();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->objectName() == QLatin1String("chat") && window->isVisible())
        if (auto* view = window->findChild<ChatWindowView*>()) {
          EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
          return view;
        }
    return nullptr;
  }

  static QStringList offeredIds(const ChatWindowView& view) {
    QStringList ids;
    for (QAbstractButton* button : view.recentConversationButtons())
      if (button->isVisible()) ids << button->property("sessionId").toString();
    return ids;
  }

  // With VELTO_SCREENSHOT_DIR set, the window in both themes, as "<name>-light.png" and
  // "<name>-dark.png" there.
  static void saveScreenshots(AppServices& app, const QString& name) {
    EXPECT_TRUE(saveScreenshotsInBothThemes(name, [&app](bool dark) {
      app.theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      std::unique_ptr<QWidget> shot(Wiring::makeChatWindowView(app));
      shot->resize(480, 600);
      shot->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(shot.get()));
      QCoreApplication::processEvents();
      return shot->grab().toImage();
    }));
    app.theme().setThemeMode(ThemeMode::light);
  }
};

TEST_F(ChatWindowStartTest, WithNoSessionTheWindowOffersTheNewestSessionsAndOpensOneOnAClick) {
  AppServices& app = signedIn();
  app.conversations().setConversations(heldSessions());
  ChatWindowView* view = openWindow(app);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->sessionPlaceholder()->isVisible());
  EXPECT_FALSE(view->composerBox()->isVisible());
  EXPECT_TRUE(view->newConversationButton()->isVisible());
  EXPECT_EQ(offeredIds(*view), (QStringList{"s6", "s5", "s4", "s3", "s2"}))
      << "the five newest, newest first";
  EXPECT_EQ(view->recentConversationButtons().first()->accessibleName(), QStringLiteral("会话 6"));
  saveScreenshots(app, QStringLiteral("chat-window-start"));

  // A session changed elsewhere comes to the top of the offer.
  Conversations changed = app.conversations().conversations();
  for (Conversation& session : changed)
    if (session.id == QLatin1String("s0")) session.updatedAt = QDateTime::currentDateTimeUtc();
  app.conversations().setConversations(changed);
  QCoreApplication::processEvents();
  ASSERT_EQ(offeredIds(*view), (QStringList{"s0", "s6", "s5", "s4", "s3"}));

  QAbstractButton* second = view->recentConversationButtons().at(1);
  QTest::mouseClick(second, Qt::LeftButton);
  ASSERT_TRUE(
      waitUntil([&] { return app.chatEngine().currentSessionId() == QStringLiteral("s6"); }));
  EXPECT_TRUE(view->composerBox()->isVisible()) << "the chosen session shows with its composer";
  EXPECT_FALSE(view->sessionPlaceholder()->isVisible());
}

TEST_F(ChatWindowStartTest, NewConversationCreatesASessionAndShowsIt) {
  AppServices& app = signedIn();
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "s-new"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  ChatWindowView* view = openWindow(app);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->recentConversationButtons().isEmpty()) << "the app holds no session yet";
  KitButton* start = view->newConversationButton();
  ASSERT_TRUE(start->isVisible());
  EXPECT_EQ(start->text(), QStringLiteral("新会话"));

  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_FALSE(start->isEnabled()) << "a second press while the service makes it makes no second";
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(
      waitUntil([&] { return app.chatEngine().currentSessionId() == QStringLiteral("s-new"); }));
  qsizetype creates = 0;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "POST" && request.path == QLatin1String("/api/native/sessions"))
      ++creates;
  EXPECT_EQ(creates, 1);
  EXPECT_TRUE(view->composerBox()->isVisible());
  EXPECT_FALSE(view->sessionPlaceholder()->isVisible());
  EXPECT_TRUE(view->list()->isVisible());
}

}  // namespace
