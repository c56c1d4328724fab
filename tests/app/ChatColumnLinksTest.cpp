#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/Wiring.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/render/ChatMarkdownView.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <optional>

namespace {

using ChatColumnLinksTest = AppServicesTestBed;

// Where on the view the link `href` is drawn, found the way a pointer would.
std::optional<QPoint> pointOfLink(const ChatMarkdownView& view, const QString& href) {
  for (int y = 1; y < view.height(); y += 3)
    for (int x = 1; x < view.width(); x += 3)
      if (view.anchorAt(QPointF(x, y)) == href) return QPoint(x, y);
  return std::nullopt;
}

// A "velto://" link in a reply of the main window's list is handed to the app's router, which
// opens what the link names.
TEST_F(ChatColumnLinksTest, AnAppLinkClickedInAReplyReachesTheRouter) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const QString href = QStringLiteral("velto://my-todos");
  app.chatEngine().setCurrentSessionId(QStringLiteral("s-links"));
  app.chatEngine().setHasMoreMessages(false);
  app.chatEngine().setMessages({ChatMessage::make(
      QStringLiteral("a-link"), ChatMessage::Role::assistant,
      QStringLiteral("已经记下了，去[我的待办](%1)里看看。").arg(href), false)});

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 860);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* scroll = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(scroll, nullptr);
  ChatMessageListView* list = scroll->list();
  std::optional<QPoint> at;
  ChatMarkdownView* text = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QWidget* row = list->rowView(QStringLiteral("a-link"));
    if (!row) return false;
    for (ChatMarkdownView* view : row->findChildren<ChatMarkdownView*>())
      if (view->isVisible() && (at = pointOfLink(*view, href))) {
        text = view;
        return true;
      }
    return false;
  }));
  ASSERT_FALSE(app.state().showingMyTodos());

  QTest::mouseClick(text, Qt::LeftButton, {}, *at);

  EXPECT_TRUE(waitUntil([&] { return app.state().showingMyTodos(); }));
}

}  // namespace
