// The image cache of chat Markdown, the composer's key commands and draft updates, and the
// message row's small helpers.
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatImageLightboxState.h"
#include "chat/ui/ComposerEditorCommands.h"
#include "chat/ui/MessageRowSupport.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

MessageImage cachedPicture(const QString& id) {
  MessageImage image;
  image.id = id;
  image.data = id.toUtf8();
  return image;
}

TEST(ChatImageCacheTest, KeepsTheSixtyNewestStoresAndListsAnAddressOnce) {
  ChatImageCache cache;
  for (int i = 0; i < 60; ++i)
    cache.storeImage(QStringLiteral("https://i/%1").arg(i), cachedPicture(QString::number(i)));
  ASSERT_TRUE(cache.cachedImage(QStringLiteral("https://i/0")));
  cache.storeImage(QStringLiteral("https://i/60"), cachedPicture(QStringLiteral("60")));
  EXPECT_FALSE(cache.cachedImage(QStringLiteral("https://i/0"))) << "a lookup does not refresh";
  EXPECT_EQ(cache.count(), 60);

  // Two views that missed the cache store the same address: it is listed once, as the newest,
  // so the next drop does not take it out.
  cache.storeImage(QStringLiteral("https://i/1"), cachedPicture(QStringLiteral("again")));
  EXPECT_EQ(cache.order().count(QStringLiteral("https://i/1")), 1);
  EXPECT_EQ(cache.order().constLast(), QStringLiteral("https://i/1"));
  cache.storeImage(QStringLiteral("https://i/61"), cachedPicture(QStringLiteral("61")));
  EXPECT_EQ(cache.cachedImage(QStringLiteral("https://i/1"))->id, QStringLiteral("again"));
  EXPECT_FALSE(cache.cachedImage(QStringLiteral("https://i/2")));
  EXPECT_FALSE(cache.cachedImage(QStringLiteral("https://i/61/"))) << "other text, other key";
  EXPECT_EQ(cache.order().size(), cache.count());
}

TEST(ComposerEditorCommandsTest, KeysWithAndWithoutTheMentionPopup) {
  using ComposerEditorCommands::Command;
  QStringList calls;
  const auto record = [&](const char* name) { return [&calls, name] { calls << name; }; };
  ComposerEditorCommands::Inputs inputs{
      record("submit"), false, record("up"), record("down"), record("confirm"), record("cancel")};
  struct Case {
    bool popup;
    Command command;
    bool shift;
    bool handled;
    const char* call;
  };
  const QList<Case> cases = {
      {true, Command::insertNewline, false, true, "confirm"},
      {true, Command::insertNewline, true, false, ""},
      {true, Command::cancelOperation, false, true, "cancel"},
      {true, Command::moveUp, false, true, "up"},
      {true, Command::moveDown, false, true, "down"},
      {false, Command::insertNewline, false, true, "submit"},
      {false, Command::insertNewline, true, false, ""},
      {false, Command::moveUp, false, false, ""},
      {false, Command::other, false, false, ""},
  };
  for (const Case& c : cases) {
    calls.clear();
    inputs.isMentionActive = c.popup;
    EXPECT_EQ(ComposerEditorCommands::handleCommand(c.command, c.shift, inputs), c.handled)
        << c.popup << int(c.command) << c.shift;
    EXPECT_EQ(calls.join(u','), QString::fromUtf8(c.call));
  }
  ComposerEditorCommands::Inputs bare;
  bare.isMentionActive = true;
  EXPECT_TRUE(ComposerEditorCommands::handleCommand(Command::moveUp, false, bare))
      << "an open popup swallows its keys without callbacks";
}

TEST(ComposerEditorCommandsTest, DraftUpdatesLeaveTypingAlone) {
  using Outcome = ComposerEditorCommands::UpdateOutcome;
  QTextDocument document;
  QTextCursor caret(&document);
  const QString paste = QString(600, u'x');
  const auto expand = [&](const QTextDocument& d) {
    return d.toPlainText().replace(QStringLiteral("[粘贴 600 字]"), paste);
  };
  const auto restore = [&](QTextDocument& d, const QString& text) {
    if (!text.contains(paste)) return false;
    d.setPlainText(QString(text).replace(paste, QStringLiteral("[粘贴 600 字]")));
    return true;
  };
  EXPECT_EQ(ComposerEditorCommands::applyBoundText(document, caret, QStringLiteral("前") + paste,
                                                   expand, restore),
            Outcome::replaced);
  EXPECT_EQ(document.toPlainText(), QStringLiteral("前[粘贴 600 字]"));
  EXPECT_EQ(caret.position(), document.characterCount() - 1);

  caret.setPosition(1);
  EXPECT_EQ(ComposerEditorCommands::applyBoundText(document, caret, QStringLiteral("前") + paste,
                                                   expand, restore),
            Outcome::unchanged);
  EXPECT_EQ(caret.position(), 1) << "an equal draft keeps the caret";

  EXPECT_EQ(ComposerEditorCommands::applyBoundText(document, caret, {}, expand, restore),
            Outcome::cleared);
  EXPECT_TRUE(document.isEmpty());
}

TEST(ComposerEditorCommandsTest, PasteIsOfferedForImagesAndFiles) {
  QMimeData png;
  png.setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
  EXPECT_TRUE(ComposerEditorCommands::pasteHasImageOrFiles(&png));
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
  EXPECT_TRUE(ComposerEditorCommands::pasteHasImageOrFiles(&file));
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.com"))});
  EXPECT_FALSE(ComposerEditorCommands::pasteHasImageOrFiles(&web));
  QMimeData text;
  text.setText(QStringLiteral("字"));
  EXPECT_FALSE(ComposerEditorCommands::pasteHasImageOrFiles(&text));
  EXPECT_FALSE(ComposerEditorCommands::pasteHasImageOrFiles(nullptr));
}

TEST(MessageRowSupportTest, TheDataAnswerNote) {
  const QString first = QStringLiteral("该结果未经数据部门核对，来自 AI 汇算，仅供参考。");
  EXPECT_EQ(MessageRowSupport::freeformMetaLines({}), first);
  FreeformMeta::Provenance scopeOnly;
  scopeOnly.filters = QStringLiteral("华东区");
  scopeOnly.rowCount = 12;
  EXPECT_EQ(MessageRowSupport::freeformMetaLines({scopeOnly}),
            first + QStringLiteral("\n范围：华东区"));
  FreeformMeta::Provenance full{QStringLiteral("含税"), QStringLiteral("本月"), {}, 3, true};
  EXPECT_EQ(MessageRowSupport::freeformMetaLines({full, scopeOnly}),
            first + QStringLiteral("\n口径：含税\n时间：本月\n已按你的数据权限过滤"));
}

TEST(MessageRowSupportTest, RowsDifferByMessageLastFlagAndAgentOnly) {
  const ChatMessage message = ChatMessage::make(QStringLiteral("m"), ChatMessage::Role::assistant,
                                                QStringLiteral("好"), false);
  const MessageRowSupport::RowIdentity last{message, true, std::nullopt};
  EXPECT_EQ(last, (MessageRowSupport::RowIdentity{message, true, std::nullopt}));
  EXPECT_NE(last, (MessageRowSupport::RowIdentity{message, false, std::nullopt}));
  EXPECT_NE(last, (MessageRowSupport::RowIdentity{message, true, QStringLiteral("e1")}));
}

TEST(MessageRowSupportTest, TheCopyMarkClearsOnceAfterTheFirstCopy) {
  QList<std::function<void()>> resets;
  CopyFeedback feedback([&](int msecs, std::function<void()> step) {
    EXPECT_EQ(msecs, 1500);
    resets.append(std::move(step));
  });
  feedback.copy(QStringLiteral("一"));
  feedback.copy(QStringLiteral("二"));
  EXPECT_TRUE(feedback.copied());
  resets[0]();
  EXPECT_FALSE(feedback.copied()) << "the first copy's reset is not cancelled";
}

}  // namespace

namespace {

TEST(ChatImageLightboxStateTest, StartsAtRestAndZoomsBetweenItsLimits) {
  MessageImage image;
  image.id = QStringLiteral("img");
  ChatImageLightboxState state = ChatImageLightboxState::make(image);
  EXPECT_EQ(state.scale, 1);
  EXPECT_FALSE(state.appeared);
  state.toggleZoom();
  EXPECT_EQ(state.scale, 2);
  state.offset = {10, 5};
  state.toggleZoom();
  EXPECT_EQ(state.scale, 1);
  EXPECT_EQ(state.offset, QPointF());

  state.magnify(10);
  EXPECT_EQ(state.scale, 6);
  EXPECT_FALSE(state.onMagnifyEnded());
  EXPECT_EQ(state.lastScale, 6);
  state.magnify(0.1);
  EXPECT_EQ(state.scale, 1);
  state.offset = {3, 3};
  EXPECT_TRUE(state.onMagnifyEnded());
  EXPECT_EQ(state.offset, QPointF());
}

}  // namespace
