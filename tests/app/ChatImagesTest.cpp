// Images in the main window's chat: a sent image shows as a thumbnail in its row, a Markdown
// image of a reply as the image itself, and a click on either opens the lightbox over the chat
// column. With VELTO_SCREENSHOT_DIR set, the rows and the open lightbox are drawn in light and
// dark.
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
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ImageLightbox.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/SentAttachmentCard.h"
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

#include <algorithm>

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
  QCoreApplication::processEvents();  // pending layouts and polish, so the grab draws them
  EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

TEST_F(ChatImagesTest, ImagesShowInTheRowsAndOpenTheLightboxOverTheChatColumn) {
  const QByteArray sent = pngOf({640, 420}, QColor(0x4f, 0x8c, 0xff), QColor(0xff, 0xb3, 0x47));
  const QByteArray generated =
      pngOf({480, 480}, QColor(0x2e, 0xc4, 0x8a), QColor(0x7a, 0x3c, 0xe0));
  fake.on("GET", QStringLiteral("/files/design-results/poster.png"),
          FakeReply{.status = 200, .contentType = "image/png", .body = generated});
  const QString address = fake.baseURL() + QStringLiteral("/files/design-results/poster.png");

  AppServices& app = makeServices();
  ThemeManager& theme = app.makeThemeManager();
  Wiring::wireAll(app);
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const MessageAttachment photo = MessageAttachment::make({.data = sent,
                                                           .mimeType = QStringLiteral("image/png"),
                                                           .fileName = QStringLiteral("草图.png")});
  ASSERT_TRUE(photo.preview);
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-images"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine())
      .setMessages(
          {ChatMessage::make(QStringLiteral("u-photo"), ChatMessage::Role::user,
                             QStringLiteral("照这张草图出一版海报"), false, {photo}),
           ChatMessage::make(
               QStringLiteral("a-poster"), ChatMessage::Role::assistant,
               QStringLiteral("海报做好了：\n\n![海报](%1)\n\n需要改颜色的话告诉我。").arg(address),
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

// An image that names a row of the reply's table shows in that row's new first cell, not under
// the reply, and opens the lightbox; a long reply folded to its preview shows the preview's
// Markdown image as the image itself.
TEST_F(ChatImagesTest, TableAndFoldedPreviewImagesShowInPlace) {
  const QByteArray cat = pngOf({300, 200}, QColor(0xff, 0x9f, 0x43), QColor(0xee, 0x52, 0x53));
  fake.on("GET", QStringLiteral("/files/rows/cat.png"),
          FakeReply{.status = 200, .contentType = "image/png", .body = cat});
  const QString address = fake.baseURL() + QStringLiteral("/files/rows/cat.png");

  AppServices& app = makeServices();
  ThemeManager& theme = app.makeThemeManager();
  Wiring::wireAll(app);
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  app.state().setIsAuthenticated(true);
  const MessageAttachment rowImage =
      MessageAttachment::make({.mimeType = QStringLiteral("image/png"),
                               .ossUrl = address,
                               .rowAnchor = QStringList{QStringLiteral("橘猫")}});
  ChatMessage table = ChatMessage::make(QStringLiteral("a-table"), ChatMessage::Role::assistant, {},
                                        false, {rowImage});
  table.contentBlocks = {ContentBlock::makeText(
      QStringLiteral("两种配色都出好了：\n\n| 名称 | 主色 |\n|---|---|\n| 橘猫 | 橙色 |\n"
                     "| 黑猫 | 黑色 |"))};
  QString longReply = QStringLiteral("先看效果图：\n\n![效果](%1)\n").arg(address);
  for (int i = 0; i < 200; ++i) longReply += QStringLiteral("\n第 %1 行说明").arg(i);
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-table"));
  EngineDriver::shown(app.chatEngine()).setHasMoreMessages(false);
  EngineDriver::shown(app.chatEngine())
      .setMessages({ChatMessage::make(QStringLiteral("a-folded"), ChatMessage::Role::assistant,
                                      longReply, false),
                    table});

  MainWindow window(app, app.updates(), true);
  window.resize(1100, 860);
  window.show();
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  auto* scroll = qobject_cast<ChatMessagesScrollView*>(column->messageList());
  ASSERT_NE(scroll, nullptr);
  ChatMessageListView* list = scroll->list();

  ChatBubbleView* row = nullptr;
  ChatMarkdownImageView* image = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    row = list->rowView("a-table");
    image = row ? row->findChild<ChatMarkdownImageView*>() : nullptr;
    return image && image->isVisible();
  }));
  EXPECT_EQ(image->url(), address);
  EXPECT_EQ(image->maxEdge(), 88);
  EXPECT_EQ(row->findChild<SentAttachmentCard*>(), nullptr);
  // Inside the table: within the text's table block, in the first column of the "橘猫" row.
  auto* text = qobject_cast<ChatMarkdownView*>(image->parentWidget());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->plainText().contains(QStringLiteral("图")));
  const auto tableBlock = std::find_if(
      text->prepared().document->blocks.cbegin(), text->prepared().document->blocks.cend(),
      [](const MarkdownBlock& block) { return block.kind == MarkdownBlock::Kind::table; });
  ASSERT_NE(tableBlock, text->prepared().document->blocks.cend());
  const QRectF firstCell(tableBlock->rect.left(),
                         tableBlock->rect.top() + tableBlock->rowHeights.value(0),
                         tableBlock->columnWidths.value(0), tableBlock->rowHeights.value(1));
  EXPECT_TRUE(firstCell.contains(QRectF(image->geometry()))) << firstCell.width();

  if (image->phase() == ChatMarkdownImageView::Phase::waiting) {
    for (QLabel* label : image->findChildren<QLabel*>())
      if (label->isVisible()) QTest::mouseClick(label, Qt::LeftButton);
  }
  QWidget* picture = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (picture = imageIn(image)); }));
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    list->scrollToNewest();
    shoot(*column->messageList(),
          QStringLiteral("chat-row-table-image-%1").arg(QLatin1String(name)));
  }
  ASSERT_TRUE(waitUntil([&] {
    image = list->rowView("a-table")->findChild<ChatMarkdownImageView*>();
    return image && (picture = imageIn(image));
  }));
  QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
  ChatImageLightbox* lightbox = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    lightbox = column->findChild<ChatImageLightbox*>();
    return lightbox && lightbox->isVisible();
  }));
  EXPECT_EQ(lightbox->state().image.ossUrl, address);
  QTest::keyClick(lightbox, Qt::Key_Escape);

  // The folded reply's preview: the image at the size of a reply's image, no link in its place.
  list->scrollToMessage(QStringLiteral("a-folded"));
  ChatAssistantFoldedText* folded = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QWidget* reply = list->rowView("a-folded");
    folded = reply ? reply->findChild<ChatAssistantFoldedText*>() : nullptr;
    return folded && folded->isVisible();
  }));
  auto* previewImage = folded->findChild<ChatMarkdownImageView*>();
  ASSERT_NE(previewImage, nullptr);
  EXPECT_EQ(previewImage->maxEdge(), 320);
  for (ChatMarkdownView* view : folded->findChildren<ChatMarkdownView*>())
    EXPECT_FALSE(view->plainText().contains(QStringLiteral("🖼")));
}

}  // namespace
