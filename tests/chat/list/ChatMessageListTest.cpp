// The message list driven through a real chat engine: a long session opens at its newest end
// with only the visible rows built, a streaming reply keeps it pinned until the user scrolls
// away, older pages arrive without moving what is on screen, the rail jumps and highlights,
// rows show text, activity and the live status line, and the cards keep the user's decision
// when their row is dropped far from view and built again.
#include "ChatListTestBed.h"

#include "chat/engine/EngineDriver.h"
#include "chat/list/ChatBubbleView.h"
#include "chat/list/ChatScrollState.h"
#include "chat/list/ChatUserMessageRail.h"
#include "chat/list/LiveStatusLine.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownPrepared.h"
#include "chat/ui/AIBlockText.h"
#include "chat/ui/ActivityTrackView.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/FileChangeCard.h"
#include "chat/ui/InlineToolStepRow.h"
#include "chat/ui/MessageListSupport.h"
#include "chat/ui/StreamFrameClock.h"
#include "chat/ui/ThinkingDisclosure.h"
#include "ui/FrameClock.h"
#include "ui/SpinnerView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPicture>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// Lets the stream's frame clock tick `frames` times: a reply's text moves on once a frame.
void waitFrames(int frames) {
  int ticks = 0;
  QObject counter;
  QObject::connect(&StreamFrameClock::common(), &StreamFrameClock::tick, &counter,
                   [&] { ++ticks; });
  ASSERT_TRUE(waitUntil([&] { return ticks >= frames; }));
}

class ChatMessageListTest : public ChatListTestBed {
 protected:
  void wheel(int notches) {
    QWidget* viewport = list().viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
    drain();
    // The hand leaves the wheel before the test's next step.
    handNow += 1000;
  }

  // Appends text to the streaming reply, as the engine publishes its assembly.
  void stream(const QString& id, const QString& text) {
    QList<ChatMessage> messages = engine->messages();
    ChatMessage& last = messages.last();
    EXPECT_EQ(last.id, id);
    if (last.contentBlocks.isEmpty()) last.contentBlocks.append(ContentBlock::makeText({}));
    last.contentBlocks.last().text += text;
    last.text += text;
    EngineDriver::shown(*engine).setMessages(messages);
    drain();
  }

  void send(const QString& userId, const QString& replyId) {
    QList<ChatMessage> messages = engine->messages();
    messages.append(
        ChatMessage::make(userId, ChatMessage::Role::user, QStringLiteral("请继续"), false));
    messages.append(ChatMessage::make(replyId, ChatMessage::Role::assistant, {}, true));
    EngineDriver::shown(*engine).setMessages(messages);
    drain();
  }

  bool pinned() const { return list().scrollOffset() == list().maxScrollOffset(); }

  // With VELTO_SCREENSHOT_DIR set, saves `widget` in the light and the dark theme as
  // "<name>-light.png" and "<name>-dark.png" there.
  void saveScreenshots(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    for (const auto& [mode, suffix] :
         {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
      theme->setThemeMode(mode);
      drain();
      EXPECT_TRUE(widget.grab().save(
          QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(suffix)))));
    }
  }

  // Wheels toward the oldest (positive) or newest (negative) end until it is reached.
  void wheelToEnd(int direction) {
    for (int i = 0; i < 400; ++i) {
      if (direction > 0 ? list().scrollOffset() == 0 : pinned()) return;
      wheel(direction * 3);
    }
  }
};

TEST_F(ChatMessageListTest, ALongSessionOpensAtItsNewestEndWithOnlyVisibleRowsBuilt) {
  openSession(conversation(3000));
  EXPECT_GT(list().maxScrollOffset(), 10000);
  EXPECT_TRUE(pinned());
  EXPECT_TRUE(list().isAtBottom());
  EXPECT_TRUE(view->scrollState().atBottom());
  EXPECT_FALSE(view->toNewestButton()->isVisible());
  EXPECT_LT(list().builtRowCount(), 30);
  const QStringList visible = list().visibleRowIds();
  ASSERT_FALSE(visible.isEmpty());
  EXPECT_EQ(visible.last(), QStringLiteral("m2999"));
  for (const QString& id : visible) EXPECT_TRUE(list().isRowMeasured(id)) << id.toStdString();
  EXPECT_EQ(view->rail()->items().size(), 1500);

  // Scrolling far up builds the rows it reaches and lets go of those it left.
  list().verticalScrollBar()->setValue(list().maxScrollOffset() / 2);
  drain();
  EXPECT_TRUE(view->toNewestButton()->isVisible());
  EXPECT_FALSE(list().visibleRowIds().contains(QStringLiteral("m2999")));
  EXPECT_LE(list().builtRowCount(), ChatMessageListView::cachedRows + 20);
}

TEST_F(ChatMessageListTest, AStreamingReplyStaysPinnedUntilTheUserScrollsAway) {
  openSession(conversation(200));
  send(QStringLiteral("u1"), QStringLiteral("r1"));
  ASSERT_TRUE(pinned());
  for (int i = 0; i < 12; ++i) {
    stream(QStringLiteral("r1"), QStringLiteral("这一段回答在持续增长，第 %1 句。\n\n").arg(i));
    EXPECT_TRUE(pinned()) << "chunk " << i;
  }

  wheel(3);
  EXPECT_FALSE(list().keeper().stuck());
  EXPECT_FALSE(view->scrollState().atBottom());
  EXPECT_TRUE(view->toNewestButton()->isVisible());
  const int offset = list().scrollOffset();
  const QString firstVisible = list().visibleRowIds().constFirst();
  const int screenTop = list().rowExtent(firstVisible)->first - offset;
  for (int i = 0; i < 6; ++i)
    stream(QStringLiteral("r1"),
           QStringLiteral("用户在看上面的内容，这里继续增长 %1。\n\n").arg(i));
  EXPECT_EQ(list().scrollOffset(), offset) << "the list stays where the user put it";
  EXPECT_EQ(list().rowExtent(firstVisible)->first - list().scrollOffset(), screenTop);

  // A new reply while the user reads does not move the list; the user's own message does.
  QList<ChatMessage> messages = engine->messages();
  messages.last().isStreaming = false;
  messages.append(ChatMessage::make(QStringLiteral("r2"), ChatMessage::Role::assistant,
                                    QStringLiteral("推送的回答"), false));
  EngineDriver::shown(*engine).setMessages(messages);
  drain();
  EXPECT_EQ(list().scrollOffset(), offset);
  send(QStringLiteral("u2"), QStringLiteral("r3"));
  EXPECT_TRUE(pinned());
  EXPECT_TRUE(list().keeper().stuck());

  // The to-newest button brings a paused list back and it follows again.
  wheel(4);
  ASSERT_FALSE(pinned());
  static_cast<QAbstractButton*>(view->toNewestButton())->click();
  drain();
  EXPECT_TRUE(pinned());
  EXPECT_FALSE(view->toNewestButton()->isVisible());
  stream(QStringLiteral("r3"), QString(600, u'长'));
  EXPECT_TRUE(pinned());

  // Wheeling back down to the bottom sticks again.
  wheel(2);
  ASSERT_FALSE(list().keeper().stuck());
  wheelToEnd(-1);
  EXPECT_TRUE(list().keeper().stuck());
  stream(QStringLiteral("r3"), QStringLiteral("\n\n继续。"));
  EXPECT_TRUE(pinned());
}

// Counts how often a reply's rendered text grows and shrinks while it streams.
class RenderedTextHeights : public QObject {
 public:
  int grew = 0;
  int shrank = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The unfinished line starts short again at each line feed; the finished lines never shrink.
    if (event->type() == QEvent::Resize && watched->inherits("ChatMarkdownView") &&
        watched->objectName() != QLatin1String("streaming-tail")) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      const int before = resize->oldSize().height();
      const int after = resize->size().height();
      if (before > 0 && after > before) ++grew;
      // Shorter at a wider width is a re-wrap (a scroll bar going away), not a squeeze.
      const bool wider = resize->size().width() > resize->oldSize().width();
      if (before > 0 && after < before && !wider) ++shrank;
    }
    return false;
  }
};

TEST_F(ChatMessageListTest, AGrowingReplyNeverSqueezesItsFinishedLines) {
  openSession(conversation(20));
  send(QStringLiteral("u1"), QStringLiteral("r1"));
  RenderedTextHeights heights;
  qApp->installEventFilter(&heights);
  // Finished paragraphs above a tail that wraps onto a new line as it grows: laid out inside the
  // row's old height, the finished lines were squeezed by a line and drawn again every frame.
  for (int i = 0; i < 24; ++i) {
    stream(QStringLiteral("r1"), i % 6 == 5
                                     ? QStringLiteral("\n\n")
                                     : QStringLiteral("数据显示，这一句会一直写到换行为止，"));
    waitFrames(2);
  }
  qApp->removeEventFilter(&heights);
  EXPECT_GT(heights.grew, 0);
  EXPECT_EQ(heights.shrank, 0);
  EXPECT_TRUE(pinned());
}

// The tallest stretch of finished text repainted at once.
class FinishedTextPaints : public QObject {
 public:
  int tallest = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->inherits("ChatMarkdownView") &&
        watched->objectName() != QLatin1String("streaming-tail"))
      tallest = std::max(tallest, static_cast<QPaintEvent*>(event)->rect().height());
    return false;
  }
};

TEST_F(ChatMessageListTest, FollowingAStreamingReplyMovesTheDrawnTextInsteadOfRepaintingIt) {
  openSession(conversation(20));
  send(QStringLiteral("u1"), QStringLiteral("r1"));
  const auto line = [this](int i) {
    stream(QStringLiteral("r1"),
           QStringLiteral("第 %1 行：数据显示这一季度的收入继续增长。\n").arg(i));
    waitFrames(3);
  };
  for (int i = 0; i < 40; ++i) line(i);
  ASSERT_TRUE(pinned());
  FinishedTextPaints paints;
  qApp->installEventFilter(&paints);
  for (int i = 40; i < 48; ++i) line(i);
  qApp->removeEventFilter(&paints);
  EXPECT_TRUE(pinned());
  // Each new line draws about its own height; the lines above move with the pixels drawn.
  EXPECT_GT(paints.tallest, 0);
  EXPECT_LT(paints.tallest, list().viewport()->height() / 3);
  stream(QStringLiteral("r1"), QStringLiteral("第 48 行：这一行还在写，最新的几个字淡入"));
  waitFrames(10);
  // The unfinished line follows the theme like the finished ones.
  theme->setThemeMode(ThemeMode::dark);
  drain();
  ChatMarkdownView* tail = nullptr;
  for (auto* view : list().viewport()->findChildren<ChatMarkdownView*>("streaming-tail"))
    if (view->isVisible()) tail = view;
  ASSERT_TRUE(tail && tail->prepared().document);
  EXPECT_EQ(tail->prepared().document->paragraphs.front().colour, theme->currentTheme().text);
  saveScreenshots(*view, QStringLiteral("chat-streaming-reply"));
}

TEST_F(ChatMessageListTest, OlderPagesLoadAtTheTopWithoutMovingTheRowsOnScreen) {
  openSession(conversation(40, 100), true);
  EXPECT_EQ(olderRequests, 0) << "the top is far away";
  wheelToEnd(1);
  EXPECT_EQ(olderRequests, 1);
  wheel(-1);
  wheel(1);
  EXPECT_EQ(olderRequests, 1) << "one request while it is pending";

  EngineDriver::shown(*engine).setIsLoadingMore(true);
  drain();
  const QString first = list().visibleRowIds().constFirst();
  const int screenTop = list().rowExtent(first)->first - list().scrollOffset();
  QList<ChatMessage> messages = conversation(40, 60);
  messages.append(engine->messages());
  EngineDriver::shown(*engine).setMessages(messages);
  EngineDriver::shown(*engine).setIsLoadingMore(false);
  drain();
  EXPECT_EQ(list().rowExtent(first)->first - list().scrollOffset(), screenTop);
  EXPECT_FALSE(list().keeper().stuck());
  EXPECT_EQ(olderRequests, 1);
}

// While an older page loads, the row above the first message turns a spinner beside its
// text; the spinner goes when the page is in.
TEST_F(ChatMessageListTest, TheLoadOlderRowSpinsWhileAnOlderPageLoads) {
  openSession(conversation(4), true);
  auto* spinner = list().viewport()->findChild<SpinnerView*>();
  ASSERT_NE(spinner, nullptr);
  EXPECT_FALSE(spinner->isVisible());

  EngineDriver::shown(*engine).setIsLoadingMore(true);
  drain();
  EXPECT_TRUE(spinner->isVisible());
  const int contentTop = -list().scrollOffset();
  const int firstRowTop = list().rowExtent(QStringLiteral("m0"))->first - list().scrollOffset();
  EXPECT_GT(spinner->geometry().top(), contentTop);
  EXPECT_LT(spinner->geometry().bottom(), firstRowTop);

  EngineDriver::shown(*engine).setIsLoadingMore(false);
  drain();
  EXPECT_FALSE(spinner->isVisible());
}

TEST_F(ChatMessageListTest, ARailJumpHighlightsTheMessageInTheMiddleAndStopsFollowing) {
  openSession(conversation(400));
  const RailGeometry::Ticks ticks = view->rail()->ticks();
  QString chosen;
  QObject::connect(view->rail(), &ChatUserMessageRail::selected,
                   [&](const QString& id) { chosen = id; });
  view->rail()->clickAt(ticks.centre(10));
  EXPECT_EQ(chosen, QStringLiteral("m20"));
  drain();
  EXPECT_EQ(view->scrollState().highlightedMessageId(), QStringLiteral("m20"));
  EXPECT_EQ(view->rail()->items()[10].id, QStringLiteral("m20"));
  EXPECT_FALSE(list().keeper().stuck());
  const auto extent = list().rowExtent(QStringLiteral("m20"));
  const int centre = extent->first + extent->second / 2 - list().scrollOffset();
  EXPECT_NEAR(centre, list().viewport()->height() / 2, 2);

  // Hovering a tick reports its preview card once per tick.
  int reports = 0;
  QObject::connect(view->rail(), &ChatUserMessageRail::hoverChanged,
                   [&](const auto&, double) { ++reports; });
  view->rail()->hoverAt(ticks.centre(3));
  view->rail()->hoverAt(ticks.centre(3) + 0.5);
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(view->hoverCard()->isVisible());
  view->rail()->hoverEnded();
  EXPECT_FALSE(view->hoverCard()->isVisible());
}

// The rail's short lines say what they are: off a tick the tooltip names them, on a tick the
// preview card speaks instead.
TEST_F(ChatMessageListTest, TheRailTellsWhatItsLinesAre) {
  openSession(conversation(12));
  ChatUserMessageRail* rail = view->rail();
  EXPECT_EQ(rail->accessibleName(), QStringLiteral("提问导航"));
  const RailGeometry::Ticks ticks = rail->ticks();
  const auto tipAt = [rail](double y) {
    const QPoint at(ChatUserMessageRail::railWidth / 2, int(y));
    QHelpEvent help(QEvent::ToolTip, at, rail->mapToGlobal(at));
    QCoreApplication::sendEvent(rail, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // On a tick first: a tip being hidden stays up a moment.
  EXPECT_EQ(tipAt(ticks.centre(1)), QString());
  const double pastTheLast = ticks.centre(ticks.count - 1) + ticks.band;
  ASSERT_LT(pastTheLast, rail->height());
  EXPECT_EQ(tipAt(pastTheLast), ChatUserMessageRail::guide);
  QToolTip::hideText();
}

// A rail with more user messages than fit draws only the ticks inside it: a session of 1,000
// asks no more painting of it than one of 200.
TEST_F(ChatMessageListTest, TheRailDrawsOnlyTheTicksThatFitInIt) {
  const auto drawing = [this](int count) {
    QList<RailGeometry::Item> items;
    for (int i = 0; i < count; ++i)
      items.append({.id = QStringLiteral("u%1").arg(i), .ordinal = i + 1});
    ChatUserMessageRail rail(*theme);
    rail.resize(ChatUserMessageRail::railWidth, 400);
    rail.setItems(items, false);
    // The ticks are drawn while the pointer is over the rail.
    rail.hoverAt(0);
    QPicture picture;
    rail.render(&picture);
    return picture.size();
  };
  const uint many = drawing(1000);
  const uint some = drawing(200);
  EXPECT_GT(some, drawing(20));
  EXPECT_LT(many, some * 11 / 10);
}

// Hovering a tick with the pointer shows the rail's card with that message's preview beside
// it; the pointer leaving the rail hides the card.
TEST_F(ChatMessageListTest, HoveringARailTickShowsThatMessagesPreviewCard) {
  QList<ChatMessage> messages = conversation(12);
  messages[6].text = QStringLiteral("\n\n   先看第三季度的汇总表   \n再看明细");
  openSession(messages);
  ChatUserMessageRail* rail = view->rail();
  const RailGeometry::Ticks ticks = rail->ticks();
  ASSERT_EQ(rail->items()[3].id, QStringLiteral("m6"));
  const QPointF at(ChatUserMessageRail::railWidth / 2.0, ticks.centre(3));
  QMouseEvent move(QEvent::MouseMove, at, rail->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(rail, &move);

  auto* card = qobject_cast<RailCardHost*>(view->hoverCard());
  ASSERT_TRUE(card);
  ASSERT_TRUE(card->isVisible());
  const QString preview = MessageListSupport::railPreview(messages[6]);
  EXPECT_EQ(preview, QStringLiteral("先看第三季度的汇总表"));
  EXPECT_EQ(card->text(), preview);
  EXPECT_EQ(card->height(), RailCardHost::heightFor(preview));
  EXPECT_NEAR(card->geometry().center().y(), ticks.centre(3), card->height() / 2.0 + 1);
  EXPECT_GE(card->x(), rail->geometry().right()) << "the card stands beside the rail";
  saveScreenshots(*view, QStringLiteral("message-list-rail-hover-card"));

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(rail, &leave);
  EXPECT_FALSE(card->isVisible());
}

// A code line far wider than the list scrolls sideways inside its block: the block gets a
// horizontal scroll bar that a sideways wheel moves, while the row keeps the list's width and
// an upright wheel is left to the list.
TEST_F(ChatMessageListTest, AWideCodeLineScrollsInsideItsBlockNotTheRow) {
  QList<ChatMessage> messages = conversation(2);
  messages[1].text =
      QStringLiteral("这样写：\n\n```python\nvalues = [%1]\n```\n\n就好。").arg(QString(400, u'7'));
  openSession(messages);
  ChatBubbleView* row = list().rowView(QStringLiteral("m1"));
  ASSERT_TRUE(row);
  EXPECT_LE(row->width(), list().viewport()->width());
  ChatMarkdownView* text = nullptr;
  for (ChatMarkdownView* candidate : row->findChildren<ChatMarkdownView*>())
    if (candidate->isVisible()) text = candidate;
  ASSERT_TRUE(text);
  EXPECT_LE(text->width(), list().viewport()->width());
  QScrollBar* bar = nullptr;
  for (QScrollBar* candidate : text->findChildren<QScrollBar*>())
    if (candidate->orientation() == Qt::Horizontal && candidate->isVisible()) bar = candidate;
  ASSERT_TRUE(bar);
  EXPECT_GT(bar->maximum(), 400 * 4 - text->width()) << "the range covers the whole line";
  EXPECT_EQ(bar->value(), 0);

  const QPointF over(text->width() / 2.0, bar->y() - 10);
  auto wheelOver = [&](QPoint delta) {
    QWheelEvent event(over, text->mapToGlobal(over), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(text, &event);
  };
  wheelOver(QPoint(0, 120));
  EXPECT_EQ(bar->value(), 0);
  wheelOver(QPoint(-120, 0));
  EXPECT_GT(bar->value(), 0);
  EXPECT_LE(row->width(), list().viewport()->width());
  saveScreenshots(*row, QStringLiteral("chat-code-block-wide-line"));
}

TEST_F(ChatMessageListTest, RowsShowTextActivityAndTheLiveStatusLine) {
  openSession(conversation(4));
  send(QStringLiteral("u1"), QStringLiteral("r1"));
  ChatBubbleView* row = list().rowView(QStringLiteral("r1"));
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->liveStatusLine());
  EXPECT_TRUE(row->liveStatusLine()->isVisible());
  EXPECT_EQ(row->liveStatusLine()->statusText(), QStringLiteral("正在思考…"));
  row->liveStatusLine()->slowHintElapsed();
  EXPECT_EQ(row->liveStatusLine()->statusText(), QString::fromUtf16(ChatBubbleItems::slowText));

  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolName = QStringLiteral("read_file");
  QList<ChatMessage> messages = engine->messages();
  messages.last().contentBlocks = {ContentBlock::makeThinking(QStringLiteral("先读文件")),
                                   ContentBlock::makeTool(step)};
  EngineDriver::shown(*engine).setMessages(messages);
  drain();
  ASSERT_EQ(row->itemViews().size(), 1);
  auto* track = qobject_cast<ActivityTrackView*>(row->itemViews()[0]);
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->isLive());
  EXPECT_FALSE(row->liveStatusLine()->isVisible()) << "the live track shows the progress";

  messages.last().contentBlocks.append(ContentBlock::makeText(QStringLiteral("读完了。")));
  EngineDriver::shown(*engine).setMessages(messages);
  drain();
  ASSERT_EQ(row->itemViews().size(), 2);
  EXPECT_EQ(row->itemViews()[0], track) << "the track is kept";
  EXPECT_FALSE(track->isLive());
  EXPECT_TRUE(qobject_cast<AIBlockText*>(row->itemViews()[1]));
  EXPECT_TRUE(row->liveStatusLine()->isVisible());

  messages.last().isStreaming = false;
  EngineDriver::shown(*engine).setMessages(messages);
  drain();
  EXPECT_FALSE(row->liveStatusLine());
  EXPECT_TRUE(row->footer()->isVisible());
  EXPECT_TRUE(pinned());
}

TEST_F(ChatMessageListTest, AThinkingBlockSaysItIsThinkingAndFoldsWhenTheAgentMovesOn) {
  ThinkingDisclosure disclosure(QStringLiteral("想"), true, false, false, true, *context);
  EXPECT_EQ(disclosure.title(), QStringLiteral("思考中…"));
  disclosure.setInputs(QStringLiteral("想"), false, false, false);
  EXPECT_EQ(disclosure.title(), QStringLiteral("思考过程"));
  EXPECT_FALSE(disclosure.expanded());
  ThinkingDisclosure ended(QStringLiteral("想"), true, false, false, true, *context);
  ended.setInputs(QStringLiteral("想"), false, false, true);
  EXPECT_TRUE(ended.expanded()) << "the end of the turn keeps it as it was";
}

TEST_F(ChatMessageListTest, CardsKeepTheirOutcomeWhenTheirRowIsBuiltAgain) {
  QList<ChatMessage> messages = conversation(400);
  ConfirmActionData action;
  action.handleId = QStringLiteral("h-1");
  action.message = QStringLiteral("删除 3 条记录？");
  action.receivedAt = QDateTime::currentDateTimeUtc();
  FileChangeData change;
  change.handle.id = QStringLiteral("snap-1");
  change.handle.folderPath = temporaryHome();
  change.handle.cloned = true;
  change.changes = {{.id = QStringLiteral("c1"), .relPath = QStringLiteral("报表.xlsx")}};
  messages.last().contentBlocks = {ContentBlock::makeText(QStringLiteral("需要你确认。")),
                                   ContentBlock::makeConfirmAction(action),
                                   ContentBlock::makeFileChange(change)};
  openSession(messages);

  const auto cards = [this] {
    ChatBubbleView* row = list().rowView(QStringLiteral("m399"));
    return std::pair(row ? row->findChild<ConfirmActionCard*>() : nullptr,
                     row ? row->findChild<FileChangeCard*>() : nullptr);
  };
  auto [confirm, files] = cards();
  ASSERT_TRUE(confirm && files);
  confirm->cancel();
  files->keep();
  const QPointer<QWidget> before(confirm);

  // Far enough up, a step at a time, that the reply's row is let go; then back down.
  for (int y = list().maxScrollOffset(); y > 0; y -= 500) {
    list().verticalScrollBar()->setValue(y);
    drain();
  }
  list().verticalScrollBar()->setValue(0);
  drain();
  ASSERT_FALSE(list().rowView(QStringLiteral("m399")));
  EXPECT_FALSE(before);
  view->list()->scrollToNewest();
  drain();

  std::tie(confirm, files) = cards();
  ASSERT_TRUE(confirm && files);
  EXPECT_EQ(confirm->state(), ConfirmActionCard::CardState::cancelled);
  EXPECT_TRUE(confirm->shownTexts().contains(QStringLiteral("已取消")));
  EXPECT_FALSE(confirm->findChild<QWidget*>(QStringLiteral("confirm")));
  EXPECT_FALSE(confirm->findChild<QWidget*>(QStringLiteral("cancel")));
  EXPECT_EQ(files->state(), FileChangeCard::CardState::kept);
  EXPECT_TRUE(files->shownTexts().contains(QStringLiteral("已保留")));
  EXPECT_FALSE(files->offersUndo());
  EXPECT_FALSE(files->findChild<QWidget*>(QStringLiteral("undo")));
  EXPECT_FALSE(files->findChild<QWidget*>(QStringLiteral("keep")));
}

// The texts a user sees in `item`: its visible labels, in order.
QStringList visibleTexts(QWidget* item) {
  QStringList texts;
  for (QWidget* child : item->findChildren<QWidget*>()) {
    if (!child->isVisibleTo(item)) continue;
    if (auto* label = qobject_cast<QLabel*>(child)) texts.append(label->text());
    if (auto* label = qobject_cast<ElidedLabel*>(child)) texts.append(label->text());
  }
  return texts;
}

// A finished reply whose runs are one thinking text and one tool step: each is one fold, not
// a fold of the same kind inside a track that repeats its title.
TEST_F(ChatMessageListTest, ARunOfOneThinkingTextOrOneToolStepIsFoldedOnce) {
  ThinkingStep step;
  step.id = QStringLiteral("st-1");
  step.type = ThinkingStepType::toolCall;
  step.toolName = QStringLiteral("read_file");
  step.status = StepStatus::completed;
  step.displaySummary = QStringLiteral("读取了收入明细表");
  QList<ChatMessage> messages = conversation(2);
  messages.last().contentBlocks = {ContentBlock::makeThinking(QStringLiteral("先看看表格里有什么")),
                                   ContentBlock::makeText(QStringLiteral("我先读一下文件。")),
                                   ContentBlock::makeTool(step),
                                   ContentBlock::makeText(QStringLiteral("读完了，一共 3 行。"))};
  openSession(messages);
  ChatBubbleView* row = list().rowView(QStringLiteral("m1"));
  ASSERT_TRUE(row);
  ASSERT_EQ(row->itemViews().size(), 4);
  struct Case {
    int item;
    QString title;
  };
  for (const Case& c :
       {Case{0, QStringLiteral("思考过程")}, Case{2, QStringLiteral("读取了收入明细表")}}) {
    auto* track = qobject_cast<ActivityTrackView*>(row->itemViews()[c.item]);
    ASSERT_TRUE(track);
    EXPECT_EQ(visibleTexts(track).count(c.title), 1)
        << visibleTexts(track).join(u'|').toStdString();
    // Opening the fold shows what it holds, still under one title.
    if (auto* disclosure = track->findChild<ThinkingDisclosure*>())
      disclosure->toggle();
    else if (auto* tool = track->findChild<InlineToolStepRow*>())
      tool->toggleExpanded();
    else
      track->toggleExpanded();
    drain();
    EXPECT_EQ(visibleTexts(track).count(c.title), 1)
        << visibleTexts(track).join(u'|').toStdString();
    EXPECT_EQ(track->findChildren<ThinkingDisclosure*>().size() +
                  track->findChildren<InlineToolStepRow*>().size(),
              1);
  }
  saveScreenshots(*row, QStringLiteral("message-list-single-step-folds"));
}

// The agent writes blank lines around its tool calls; the text after a step starts at the
// list's item spacing, the text before one ends at its last line, while streaming and after.
TEST_F(ChatMessageListTest, TextAroundAToolStepDrawsNoBlankLines) {
  AIBlockText oneLine(QStringLiteral("读完了，一共 3 行。"), false, Qt::black, *context);
  oneLine.resize(660, oneLine.heightForWidth(660));
  const int lineHeight = oneLine.sizeHint().height();
  openSession(conversation(2));
  send(QStringLiteral("u1"), QStringLiteral("r1"));
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolName = QStringLiteral("read_file");
  step.status = StepStatus::completed;
  step.toolResult = QStringLiteral("[1,2,3]");
  QList<ChatMessage> messages = engine->messages();
  messages.last().contentBlocks = {
      ContentBlock::makeText(QStringLiteral("我先读一下文件。\n\n")), ContentBlock::makeTool(step),
      ContentBlock::makeText(QStringLiteral("\n\n读完了，一共 3 行。"))};
  for (const bool streaming : {true, false}) {
    messages.last().isStreaming = streaming;
    EngineDriver::shown(*engine).setMessages(messages);
    drain();
    ChatBubbleView* row = list().rowView(QStringLiteral("r1"));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->itemViews().size(), 3);
    const QWidget* track = row->itemViews()[1];
    const QWidget* after = row->itemViews()[2];
    if (!streaming) {
      EXPECT_EQ(row->itemViews()[0]->height(), lineHeight) << "the text before the step";
    }
    // The streaming text may still be revealing; what it shows keeps to its lines.
    EXPECT_LE(after->geometry().top() - track->geometry().bottom(), 12) << streaming;
    EXPECT_LE(after->height(), lineHeight) << "the text after the step, streaming " << streaming;
  }
  saveScreenshots(*list().rowView(QStringLiteral("r1")),
                  QStringLiteral("message-list-text-around-tool-step"));
}

}  // namespace
