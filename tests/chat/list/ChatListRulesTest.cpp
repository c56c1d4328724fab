// The message list's rules without widgets: a reply's render items, the live status line's
// texts, the time text, the rail's ticks, the stick-to-bottom keeper and the row layout.
#include "chat/list/ChatBubbleItems.h"
#include "chat/list/ChatListLayout.h"
#include "chat/list/RailGeometry.h"
#include "chat/small/StickToBottomKeeper.h"

#include <gtest/gtest.h>

namespace {

ThinkingStep toolStep(StepStatus status, const QString& name = QStringLiteral("read_file"),
                      std::optional<QString> progress = std::nullopt) {
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolName = name;
  step.status = status;
  step.progressText = std::move(progress);
  return step;
}

ChatMessage reply(const QList<ContentBlock>& blocks, bool streaming) {
  ChatMessage m =
      ChatMessage::make(QStringLiteral("a"), ChatMessage::Role::assistant, {}, streaming);
  m.contentBlocks = blocks;
  return m;
}

using Kind = ChatRenderItem::Kind;

TEST(ChatListRulesTest, RenderItemsGroupRunsAndOnlyTheTrailingRunOfAStreamingReplyIsLive) {
  const ContentBlock t = ContentBlock::makeThinking(QStringLiteral("想"));
  const ContentBlock a = ContentBlock::makeTool(toolStep(StepStatus::running));
  const ContentBlock x = ContentBlock::makeText(QStringLiteral("答"));
  const ContentBlock b = ContentBlock::makeTool(toolStep(StepStatus::running));
  ContentBlock bareConfirm = ContentBlock::makeText({});
  bareConfirm.type = ContentBlockType::confirmAction;

  struct Case {
    const char* name;
    QList<ContentBlock> blocks;
    bool streaming;
    QList<std::tuple<Kind, QString, int, bool, bool>> expected;  // kind, id, blocks, last, live
  };
  const QList<Case> cases = {
      {"streaming T A X B",
       {t, a, x, b},
       true,
       {{Kind::activity, t.id, 2, false, false},
        {Kind::text, x.id, 1, false, false},
        {Kind::activity, b.id, 1, false, true}}},
      {"finished T A X B",
       {t, a, x, b},
       false,
       {{Kind::activity, t.id, 2, false, false},
        {Kind::text, x.id, 1, false, false},
        {Kind::activity, b.id, 1, false, false}}},
      {"one text block", {x}, true, {{Kind::text, x.id, 1, true, false}}},
      {"a card without data still closes the run",
       {t, bareConfirm, b},
       true,
       {{Kind::activity, t.id, 1, false, false}, {Kind::activity, b.id, 1, false, true}}},
      {"two texts",
       {x, ContentBlock::makeText(QStringLiteral("再答"))},
       false,
       {{Kind::text, x.id, 1, false, false}, {Kind::text, QString(), 1, true, false}}},
  };
  for (const Case& c : cases) {
    const QList<ChatRenderItem> items = ChatBubbleItems::renderItems(reply(c.blocks, c.streaming));
    ASSERT_EQ(items.size(), c.expected.size()) << c.name;
    for (qsizetype i = 0; i < items.size(); ++i) {
      const auto& [kind, id, count, last, live] = c.expected[i];
      EXPECT_EQ(items[i].kind, kind) << c.name << " item " << i;
      if (!id.isEmpty()) {
        EXPECT_EQ(items[i].id, id) << c.name << " item " << i;
      }
      EXPECT_EQ(items[i].blocks.size(), count) << c.name << " item " << i;
      EXPECT_EQ(items[i].isLast, last) << c.name << " item " << i;
      EXPECT_EQ(items[i].isLive, live) << c.name << " item " << i;
    }
  }
  // A finished reply shows its running steps as completed; a streaming one as they are.
  const auto finished = ChatBubbleItems::renderItems(reply({t, a, x, b}, false));
  EXPECT_EQ(finished[0].blocks[1].toolStep->status, StepStatus::completed);
  EXPECT_EQ(finished[2].blocks[0].toolStep->status, StepStatus::completed);
  const auto streaming = ChatBubbleItems::renderItems(reply({t, a, x, b}, true));
  EXPECT_EQ(streaming[2].blocks[0].toolStep->status, StepStatus::running);
  EXPECT_TRUE(ChatBubbleItems::hasLiveActivity(reply({t, a, x, b}, true)));
  EXPECT_FALSE(ChatBubbleItems::hasLiveActivity(reply({t, x}, true)));
  EXPECT_FALSE(ChatBubbleItems::hasLiveActivity(reply({t, a}, false)));
}

TEST(ChatListRulesTest, TheLiveStatusSaysWhatTheReplyIsDoing) {
  const QString slow = QString::fromUtf16(ChatBubbleItems::slowText);
  const QString thinking = QStringLiteral("正在思考…");
  ChatMessage empty = reply({}, true);
  ChatMessage withStatus = empty;
  withStatus.liveStatus = QStringLiteral("正在检索资料");
  ChatMessage plainText = empty;
  plainText.text = QStringLiteral("开头");
  struct Case {
    const char* name;
    ChatMessage message;
    bool slowHint;
    std::optional<QString> status;
    QString key;
  };
  const QList<Case> cases = {
      {"nothing yet", empty, false, thinking, "thinking"},
      {"nothing yet, slow", empty, true, slow, "thinking"},
      {"the service's status", withStatus, false, QStringLiteral("正在检索资料"), "thinking"},
      {"the service's status gives way when slow", withStatus, true, slow, "thinking"},
      {"text without blocks", plainText, false, std::nullopt, "text"},
      {"a thinking block", reply({ContentBlock::makeThinking(QStringLiteral("想"))}, true), false,
       thinking, "thinking"},
      {"a finished tool ignores the service's status",
       [&] {
         ChatMessage m = reply({ContentBlock::makeTool(toolStep(StepStatus::completed))}, true);
         m.liveStatus = QStringLiteral("x");
         return m;
       }(),
       false, thinking, "thinking"},
      {"a running tool with progress",
       reply({ContentBlock::makeTool(
                 toolStep(StepStatus::running, QStringLiteral("run"), QStringLiteral("3/9")))},
             true),
       true, std::nullopt, "tool:run|3/9"},
      {"a running tool without progress, slow",
       reply({ContentBlock::makeTool(toolStep(StepStatus::running, QStringLiteral("run")))}, true),
       true, slow, "tool:run|"},
      {"a running tool without progress",
       reply({ContentBlock::makeTool(toolStep(StepStatus::running, QStringLiteral("run")))}, true),
       false, std::nullopt, "tool:run|"},
      {"writing text", reply({ContentBlock::makeText(QStringLiteral("答"))}, true), true,
       std::nullopt, "text"},
      {"an empty text block counts as thinking", reply({ContentBlock::makeText({})}, true), false,
       thinking, "thinking"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChatBubbleItems::liveStatusText(c.message, c.slowHint), c.status) << c.name;
    EXPECT_EQ(ChatBubbleItems::livePhaseKey(c.message), c.key) << c.name;
  }
}

TEST(ChatListRulesTest, TimestampsReadTodayYesterdayOrTheDate) {
  const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
  EXPECT_EQ(ChatBubbleItems::timestampText(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), now),
            QStringLiteral("09:05"));
  EXPECT_EQ(ChatBubbleItems::timestampText(QDateTime(QDate(2026, 12, 15), QTime(23, 59)), now),
            QStringLiteral("昨天 23:59"));
  EXPECT_EQ(ChatBubbleItems::timestampText(QDateTime(QDate(2024, 3, 3), QTime(14, 7)), now),
            QStringLiteral("3月3日 14:07"));
}

TEST(ChatListRulesTest, RailTicksAreDrawnAndHitAtTheSameCentres) {
  const RailGeometry::Ticks two = RailGeometry::ticks(2, 600, false);
  EXPECT_DOUBLE_EQ(two.band, 22);
  EXPECT_DOUBLE_EQ(two.top, 278);
  EXPECT_DOUBLE_EQ(two.centre(0), 289);
  EXPECT_DOUBLE_EQ(two.centre(1), 311);
  // Exactly between two ticks the upper one is hit.
  EXPECT_EQ(two.hit(300), 0);
  EXPECT_EQ(two.hit(311 + 11), 1);
  EXPECT_EQ(two.hit(311 + 11.5), std::nullopt);

  const RailGeometry::Ticks many = RailGeometry::ticks(300, 600, true);
  EXPECT_DOUBLE_EQ(many.band, 4);
  EXPECT_DOUBLE_EQ(many.top, 12);
  EXPECT_DOUBLE_EQ(many.centre(0), 12 + 12 + 2);
  // The column overflows the rail, and every tick is still hit where it is drawn.
  for (int i : {0, 1, 150, 299}) EXPECT_EQ(many.hit(many.centre(i)), i);

  EXPECT_DOUBLE_EQ(RailGeometry::cardAnchor(10, 600), 28);
  EXPECT_DOUBLE_EQ(RailGeometry::cardAnchor(590, 600), 572);
  EXPECT_DOUBLE_EQ(RailGeometry::cardAnchor(40, 50), 28);

  EXPECT_DOUBLE_EQ(RailGeometry::tickWidth(std::nullopt, 100), 7);
  EXPECT_DOUBLE_EQ(RailGeometry::tickWidth(100.0, 100), 18);
  EXPECT_DOUBLE_EQ(RailGeometry::tickWidth(152.0, 100), 7);
  EXPECT_DOUBLE_EQ(RailGeometry::tickWidth(126.0, 100), 7 + 11 * 0.25);
  EXPECT_TRUE(RailGeometry::isMagnified(13.06));
  EXPECT_FALSE(RailGeometry::isMagnified(13.05));
}

TEST(ChatListRulesTest, RailItemsSkipRepliesAndPreviewTheFirstLine) {
  const auto user = [](const QString& text, bool image = false) {
    QList<MessageAttachment> images;
    if (image) images.append(MessageAttachment{});
    return ChatMessage::make(ThinkingStep::newId(), ChatMessage::Role::user, text, false, images);
  };
  const QList<ChatMessage> messages = {
      user(QStringLiteral("\n \t  \n\t第一行 \n第二行")),
      ChatMessage::make(QStringLiteral("r"), ChatMessage::Role::assistant, QStringLiteral("答"),
                        false),
      user({}, true), user(QStringLiteral(" \n"))};
  const QList<RailGeometry::Item> items = RailGeometry::items(messages);
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].preview, QStringLiteral("第一行"));
  EXPECT_EQ(items[1].ordinal, 2);
  EXPECT_EQ(items[1].preview, QStringLiteral("（图片）"));
  EXPECT_EQ(items[2].preview, QStringLiteral("（空消息）"));
  EXPECT_EQ(RailGeometry::preview(user(QString(400, u'字'))), QString(400, u'字'));
  EXPECT_EQ(RailGeometry::preview(user(QString(401, u'字'))),
            QString(400, u'字') + QStringLiteral("…"));
}

TEST(ChatListRulesTest, TheKeeperFollowsOnlyWhileStuckAndTheUserHandsAreOff) {
  qint64 now = 10'000;
  StickToBottomKeeper keeper([&] { return now; });
  using G = StickToBottomKeeper::Geometry;
  EXPECT_TRUE(StickToBottomKeeper::atBottom(G{1360, 600, 2000}));
  EXPECT_FALSE(StickToBottomKeeper::atBottom(G{1359.9, 600, 2000}));

  // Within 2 s of entering a session, growth is followed wherever the list stands.
  keeper.setSessionKey(QStringLiteral("s1"));
  EXPECT_TRUE(keeper.shouldFollowGrowth(2000, G{0, 600, 2100}));
  now += 2000;
  EXPECT_FALSE(keeper.shouldFollowGrowth(2000, G{0, 600, 2100}));
  EXPECT_TRUE(keeper.shouldFollowGrowth(2000, G{1360, 600, 2100}));
  EXPECT_FALSE(keeper.shouldFollowGrowth(2000, G{1400, 600, 1900})) << "shrinking is not followed";

  // The wheel pauses and blocks following for half a second.
  keeper.noteWheel();
  now += 490;
  EXPECT_TRUE(keeper.recentWheel());
  EXPECT_TRUE(keeper.liveScrollStep(G{800, 600, 2000}));
  EXPECT_FALSE(keeper.stuck());
  EXPECT_FALSE(keeper.shouldFollowGrowth(2000, G{1400, 600, 2100}));
  // Arriving at the bottom by other means sticks again once the hand is off.
  EXPECT_FALSE(keeper.boundsChanged(G{1400, 600, 2000}));
  now += 10;
  EXPECT_FALSE(keeper.recentWheel());
  EXPECT_TRUE(keeper.boundsChanged(G{1400, 600, 2000}));
  EXPECT_TRUE(keeper.stuck());

  // A drag pauses while off the bottom and holds following until it ends.
  keeper.liveScrollStarted();
  keeper.liveScrollStep(G{100, 600, 2000});
  EXPECT_FALSE(keeper.boundsChanged(G{1400, 600, 2000}));
  keeper.liveScrollEnded(G{1400, 600, 2000});
  EXPECT_TRUE(keeper.stuck());

  EXPECT_TRUE(keeper.suspendFollow());
  EXPECT_FALSE(keeper.suspendFollow());
  EXPECT_FALSE(keeper.setSessionKey(QStringLiteral("s1")));
  EXPECT_TRUE(keeper.setSessionKey(std::nullopt));
  EXPECT_TRUE(keeper.stuck());
  keeper.suspendFollow();
  keeper.scrollToNewest();
  EXPECT_TRUE(keeper.stuck());
}

TEST(ChatListRulesTest, TheLayoutStacksRowsWithPaddingAndSpacing) {
  ChatListLayout layout;
  layout.setHeights({100, 50, 200}, 0);
  EXPECT_EQ(layout.top(0), 28);
  EXPECT_EQ(layout.top(1), 28 + 100 + 32);
  EXPECT_EQ(layout.contentHeight(), 28 + 100 + 32 + 50 + 32 + 200 + 12);
  EXPECT_EQ(layout.rowAt(0), 0);
  EXPECT_EQ(layout.rowAt(28 + 100 + 31), 0);
  EXPECT_EQ(layout.rowAt(28 + 100 + 32), 1);
  EXPECT_EQ(layout.rowAt(100000), 3);
  layout.setHeader(1);
  EXPECT_EQ(layout.top(0), 28 + 1 + 32);
  layout.setHeight(1, 70);
  EXPECT_EQ(layout.top(2), 28 + 1 + 32 + 100 + 32 + 70 + 32);
  ChatListLayout empty;
  EXPECT_EQ(empty.rowAt(50), 0);
  EXPECT_EQ(empty.contentHeight(), 40);
}

}  // namespace
