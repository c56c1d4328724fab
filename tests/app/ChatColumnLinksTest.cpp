#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/EngineDriver.h"
#include "chat/list/ChatBubbleView.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/AppFont.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

using ChatColumnLinksTest = AppServicesTestBed;

void shootList(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QCoreApplication::processEvents();  // pending layouts and polish, so the grab draws them
  EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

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
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const QString href = QStringLiteral("velto://my-todos");
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-links"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine())
      .setMessages({ChatMessage::make(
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

// The same link reaches the router from every other text that draws Markdown: a long user
// message shown folded, a long reply folded to its preview, and that reply in the reader window.
TEST_F(ChatColumnLinksTest, AnAppLinkInAUserMessageOrAFoldedTextReachesTheRouter) {
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const QString href = QStringLiteral("velto://my-todos");
  const QString linkLine = QStringLiteral("去[我的待办](%1)里看看。").arg(href);
  auto lines = [](int count) {
    QString text;
    for (int i = 0; i < count; ++i) text += QStringLiteral("\n第 %1 行").arg(i);
    return text;
  };
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-links"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 860);
  window.show();
  // The window makes its column again as the session's content changes; the row shown now.
  auto rowOf = [&window](const QString& id) -> QWidget* {
    for (ChatColumnView* column : window.findChildren<ChatColumnView*>())
      if (auto* scroll = qobject_cast<ChatMessagesScrollView*>(column->messageList());
          scroll && column->isVisible())
        if (QWidget* row = scroll->list()->rowView(id)) return row;
    return nullptr;
  };

  // The first visible Markdown view under `root` that draws the link, with where it is drawn.
  auto findLink = [&](QWidget* root) -> std::optional<std::pair<ChatMarkdownView*, QPoint>> {
    if (!root) return std::nullopt;
    for (ChatMarkdownView* view : root->findChildren<ChatMarkdownView*>())
      if (view->isVisible())
        if (std::optional<QPoint> at = pointOfLink(*view, href)) return {{view, *at}};
    return std::nullopt;
  };
  auto clickReachesRouter = [&](const std::function<QWidget*()>& root) {
    std::optional<std::pair<ChatMarkdownView*, QPoint>> link;
    if (!waitUntil([&] { return (link = findLink(root())).has_value(); })) return false;
    QTest::mouseClick(link->first, Qt::LeftButton, {}, link->second);
    const bool routed = waitUntil([&] { return app.state().showingMyTodos(); });
    // The link opened the to-do page over the chat; back to the chat for the next case.
    app.state().closeAllCenters();
    return routed;
  };

  const struct {
    const char* name;
    ChatMessage message;
  } cases[] = {
      {"a short user message",
       ChatMessage::make(QStringLiteral("u-short"), ChatMessage::Role::user, linkLine, false)},
      {"a long user message", ChatMessage::make(QStringLiteral("u-long"), ChatMessage::Role::user,
                                                linkLine + lines(40), false)},
      {"a folded reply", ChatMessage::make(QStringLiteral("a-long"), ChatMessage::Role::assistant,
                                           linkLine + lines(200), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDriver::shown(app.chatEngine()).setMessages({c.message});
    EXPECT_TRUE(clickReachesRouter([&] { return rowOf(c.message.id); }));
  }

  // A short user message's bubble hugs its text: a word, or a line with a link.
  for (const QString& text : {QStringLiteral("好的"), linkLine}) {
    SCOPED_TRACE(text.toStdString());
    EngineDriver::shown(app.chatEngine())
        .setMessages(
            {ChatMessage::make(QStringLiteral("u-word"), ChatMessage::Role::user, text, false)});
    ChatBubbleView* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      row = qobject_cast<ChatBubbleView*>(rowOf(QStringLiteral("u-word")));
      return row && row->textPiece()->isVisible() && row->textPiece()->width() > 0;
    }));
    const int textWidth = QFontMetrics(appFont(15)).horizontalAdvance(text);
    EXPECT_LE(row->textPiece()->width(), textWidth + 60);
    EXPECT_GE(row->textPiece()->width(), 44);
    EXPECT_LE(row->textPiece()->height(), 60);
    if (text == linkLine) {
      for (const auto& [mode, name] :
           {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
        app.theme().setThemeMode(mode);
        QWidget* list = row;
        while (list && !qobject_cast<ChatMessagesScrollView*>(list)) list = list->parentWidget();
        ASSERT_NE(list, nullptr);
        shootList(*list, QStringLiteral("chat-user-message-link-%1").arg(QLatin1String(name)));
      }
    }
  }
  EngineDriver::shown(app.chatEngine()).setMessages({cases[2].message});

  // The folded reply opens in the reader window, whose text routes its links too.
  ChatAssistantFoldedText* folded = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QWidget* row = rowOf(QStringLiteral("a-long"));
    return row && (folded = row->findChild<ChatAssistantFoldedText*>());
  }));
  folded->expandButton()->click();
  EXPECT_TRUE(clickReachesRouter([]() -> QWidget* {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->findChild<ChatLongTextReaderView*>()) return top;
    return nullptr;
  }));
}

}  // namespace
