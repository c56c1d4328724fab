// Images in the main window's chat: a sent image shows as a thumbnail in its row, a Markdown
// image of a reply as the image itself, and a click on either opens the lightbox over the chat
// column. With VELTO_SCREENSHOT_DIR set, the rows and the open lightbox are drawn in light and
// dark.
#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/list/ChatBubbleView.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ImageLightbox.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/FakeReply.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>

namespace {

using ChatImagesTest = AppServicesTestBed;

QByteArray pngOf(QSize size, QColor from, QColor to) {
  QImage image(size, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The visible widget of `row` whose tooltip offers the enlarged view.
QWidget* imageIn(QWidget* row) {
  if (!row) return nullptr;
  for (QWidget* widget : row->findChildren<QWidget*>())
    if (widget->isVisible() && widget->toolTip() == QStringLiteral("点击查看大图")) return widget;
  return nullptr;
}

QMenu* openMenu() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) return menu;
  return nullptr;
}

QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions())
    texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
  return texts;
}

void shoot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QTest::qWait(50);
  EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

TEST_F(ChatImagesTest, ImagesShowInTheRowsAndOpenTheLightboxOverTheChatColumn) {
  const QByteArray sent = pngOf({640, 420}, QColor(0x4f, 0x8c, 0xff), QColor(0xff, 0xb3, 0x47));
  const QByteArray generated = pngOf({480, 480}, QColor(0x2e, 0xc4, 0x8a), QColor(0x7a, 0x3c, 0xe0));
  fake.on("GET", QStringLiteral("/files/design-results/poster.png"),
          FakeReply{.status = 200, .contentType = "image/png", .body = generated});
  const QString address = fake.baseURL() + QStringLiteral("/files/design-results/poster.png");

  AppServices& app = makeServices();
  ThemeManager& theme = app.makeThemeManager();
  Wiring::wireAll(app);
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const MessageAttachment photo = MessageAttachment::make(
      {.data = sent, .mimeType = QStringLiteral("image/png"), .fileName = QStringLiteral("草图.png")});
  ASSERT_TRUE(photo.preview);
  app.chatEngine().setCurrentSessionId(QStringLiteral("s-images"));
  app.chatEngine().setHasMoreMessages(false);
  app.chatEngine().setMessages(
      {ChatMessage::make(QStringLiteral("u-photo"), ChatMessage::Role::user,
                         QStringLiteral("照这张草图出一版海报"), false, {photo}),
       ChatMessage::make(QStringLiteral("a-poster"), ChatMessage::Role::assistant,
                         QStringLiteral("海报做好了：\n\n![海报](%1)\n\n需要改颜色的话告诉我。")
                             .arg(address),
                         false)});

  MainWindow window(app, app.updates(), true);
  window.resize(1100, 860);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* scroll = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(scroll, nullptr);
  ChatMessageListView* list = scroll->list();

  // The sent image: a thumbnail within 200 px, with its menu; a click opens the lightbox.
  QWidget* thumbnail = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (thumbnail = imageIn(list->rowView("u-photo"))); }));
  EXPECT_LE(std::max(thumbnail->width(), thumbnail->height()), 200);
  EXPECT_GE(std::max(thumbnail->width(), thumbnail->height()), 150);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, thumbnail->rect().center(),
                              thumbnail->mapToGlobal(thumbnail->rect().center()));
  QApplication::sendEvent(thumbnail, &menuEvent);
  QMenu* menu = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (menu = openMenu()); }));
  EXPECT_EQ(menuTexts(*menu), (QStringList{"查看大图", "保存图片…"}));
  menu->close();

  EXPECT_EQ(column->findChild<ChatImageLightbox*>(), nullptr);
  QTest::mouseClick(thumbnail, Qt::LeftButton, {}, thumbnail->rect().center());
  ChatImageLightbox* lightbox = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    lightbox = column->findChild<ChatImageLightbox*>();
    return lightbox && lightbox->isVisible();
  }));
  EXPECT_EQ(lightbox->geometry(), column->rect());
  EXPECT_EQ(lightbox->state().image.id, photo.image.id);
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    shoot(window, QStringLiteral("chat-image-lightbox-%1").arg(QLatin1String(name)));
  }
  QTest::keyClick(lightbox, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] {
    auto* open = column->findChild<ChatImageLightbox*>();
    return !open || !open->isVisible();
  }));

  // The reply's Markdown image: the image itself in place of a link; an address outside the
  // service loads on a click, and the shown image opens the lightbox.
  ChatBubbleView* reply = nullptr;
  ChatMarkdownImageView* image = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    reply = list->rowView("a-poster");
    image = reply ? reply->findChild<ChatMarkdownImageView*>() : nullptr;
    return image && image->isVisible();
  }));
  EXPECT_EQ(image->url(), address);
  EXPECT_EQ(image->maxEdge(), 320);
  for (ChatMarkdownView* text : reply->findChildren<ChatMarkdownView*>())
    if (text->isVisible()) EXPECT_FALSE(text->plainText().contains(QStringLiteral("🖼")));
  if (image->phase() == ChatMarkdownImageView::Phase::waiting) {
    for (QLabel* label : image->findChildren<QLabel*>())
      if (label->isVisible()) QTest::mouseClick(label, Qt::LeftButton);
  }
  QWidget* picture = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (picture = imageIn(image)); }));
  ASSERT_EQ(image->phase(), ChatMarkdownImageView::Phase::shown);
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    list->scrollToNewest();
    shoot(*column->messageList(), QStringLiteral("chat-row-images-%1").arg(QLatin1String(name)));
  }
  // A theme change draws the reply anew; the image comes back from the cache at once.
  ASSERT_TRUE(waitUntil([&] {
    image = list->rowView("a-poster")->findChild<ChatMarkdownImageView*>();
    return image && (picture = imageIn(image));
  }));
  QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
  ASSERT_TRUE(waitUntil([&] {
    lightbox = column->findChild<ChatImageLightbox*>();
    return lightbox && lightbox->isVisible();
  }));
  EXPECT_EQ(lightbox->state().image.ossUrl, address);
}

}  // namespace
