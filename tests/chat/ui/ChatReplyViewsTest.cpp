// The reply's views on their own: the streaming text's content, the tool step row's opening
// rules, the track's folding and its batch stop without a session, the shimmer's sweep, and
// images of chat Markdown loaded from the fake service.
#include "chat/engine/ToolDisplay.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/sessions/HistoryTestImage.h"
#include "chat/ui/AIBlockText.h"
#include "chat/ui/ActivityTrackView.h"
#include "chat/ui/BatchStopButton.h"
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ChatTableCellImageProvider.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/InlineToolStepRow.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/ShimmerText.h"
#include "chat/ui/StreamFrameClock.h"
#include "chat/ui/ThinkingDisclosure.h"
#include "platform/ArrivingReplyBody.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/FrameClock.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ReplyViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class ChatReplyViewsTest : public ReplyViewFixture {
 protected:
  static ThinkingStep step(StepStatus status) {
    ThinkingStep s;
    s.type = ThinkingStepType::toolCall;
    s.toolName = QStringLiteral("batch_skill");
    s.status = status;
    return s;
  }
};

TEST_F(ChatReplyViewsTest, StreamingTextShowsAnEllipsisThenRevealsThenTheFinalView) {
  AIBlockText text({}, true, Qt::black, *context);
  EXPECT_EQ(text.content(), AIBlockText::Content::placeholder);
  EXPECT_FALSE(text.isRevealing());
  text.setInputs(QStringLiteral("第一行\n```\ncode"), true);
  EXPECT_EQ(text.content(), AIBlockText::Content::streaming);
  EXPECT_TRUE(text.isRevealing()) << "ticks follow a chunk";
  while (text.revealTick()) {
  }
  EXPECT_TRUE(text.reveal().degraded());
  EXPECT_EQ(text.stableShown(), QStringLiteral("第一行\n```\n"));
  EXPECT_EQ(text.tailShown(), QStringLiteral("code"));
  text.setInputs(QStringLiteral("第一行\n```\ncode\n```"), false);
  EXPECT_EQ(text.content(), AIBlockText::Content::finished);
  EXPECT_EQ(text.reveal().revealed(), text.reveal().length());
  EXPECT_TRUE(AIBlockText::isLongText(QString(151, u'\n')));
  EXPECT_FALSE(AIBlockText::isLongText(QString(149, u'\n')));
}

// A reply that grows past the fold limits while it streams shows its preview with "仍在生成…";
// the reader's link hands over the whole text received so far, and the note goes when it ends.
TEST_F(ChatReplyViewsTest, AStreamingTextThatGrowsLongShowsFolded) {
  QStringList opened;
  context->openLongTextReader = [&opened](const QString& whole) { opened.append(whole); };
  AIBlockText text(QStringLiteral("开头"), true, Qt::black, *context);
  EXPECT_EQ(text.foldedView(), nullptr);
  const QString longText = QStringLiteral("一行内容\n").repeated(160);
  text.setInputs(longText, true);
  EXPECT_EQ(text.content(), AIBlockText::Content::folded);
  ASSERT_NE(text.foldedView(), nullptr);
  EXPECT_FALSE(text.foldedView()->streamingNote()->isHidden());
  text.foldedView()->expandButton()->click();
  EXPECT_EQ(opened, QStringList{longText});

  text.setInputs(longText + QStringLiteral("结尾"), false);
  EXPECT_EQ(text.content(), AIBlockText::Content::folded);
  ASSERT_NE(text.foldedView(), nullptr);
  EXPECT_TRUE(text.foldedView()->streamingNote()->isHidden());
  EXPECT_EQ(text.foldedView()->expandButton()->text(),
            LongMessageFold::expandLabel(longText + QStringLiteral("结尾")));
}

// Chunks arriving after the fold leave its preview as it is: the folded view stays, and only
// its count and the text its links hand over follow the reply.
TEST_F(ChatReplyViewsTest, AFoldedStreamingTextKeepsItsPreviewWhileItGrows) {
  QStringList opened;
  context->openLongTextReader = [&opened](const QString& whole) { opened.append(whole); };
  const QString longText = QStringLiteral("一行内容\n").repeated(160);
  AIBlockText text(longText, true, Qt::black, *context);
  const QPointer<ChatAssistantFoldedText> folded = text.foldedView();
  ASSERT_TRUE(folded);
  const QString grown = longText + QStringLiteral("又一段");
  text.setInputs(grown, true);
  ASSERT_EQ(text.foldedView(), folded.data()) << "the preview is not made again";
  EXPECT_EQ(folded->expandButton()->text(), LongMessageFold::expandLabel(grown));
  folded->expandButton()->click();
  EXPECT_EQ(opened, QStringList{grown});
  text.setInputs(grown, false);
  ASSERT_NE(text.foldedView(), nullptr);
  EXPECT_TRUE(text.foldedView()->streamingNote()->isHidden()) << "the end of the reply shows";
}

TEST_F(ChatReplyViewsTest, AToolRowOpensOnlyWithSomethingToShowAndClosesItsRawPanel) {
  ThinkingStep bare = step(StepStatus::completed);
  InlineToolStepRow empty(bare, *context);
  EXPECT_FALSE(empty.showsChevron());
  empty.toggleExpanded();
  EXPECT_FALSE(empty.expanded());

  ThinkingStep result = step(StepStatus::running);
  result.etaSeconds = 0;
  result.toolResult = QStringLiteral("done");
  InlineToolStepRow row(result, *context);
  EXPECT_EQ(row.statusSymbol(), QStringLiteral("live"));
  EXPECT_TRUE(row.timeText().isEmpty()) << "an estimate of 0 shows nothing";
  row.toggleExpanded();
  row.toggleRaw();
  EXPECT_TRUE(row.showRaw());
  row.toggleExpanded();
  row.toggleExpanded();
  EXPECT_TRUE(row.expanded());
  EXPECT_FALSE(row.showRaw()) << "opening again starts without the raw panel";

  result.status = StepStatus::completed;
  result.durationSeconds = 0.3;
  row.setStep(result);
  EXPECT_EQ(row.statusSymbol(), QStringLiteral("checkmark.circle"))
      << "a bare tick beside the chevron reads as a second chevron";
  EXPECT_EQ(row.timeText(), QStringLiteral("<1s"));
  row.toggleExpanded();
  EXPECT_TRUE(row.showsSummaryLine());
}

TEST_F(ChatReplyViewsTest, TheTrackFoldsWhenTheTurnEndsUnlessKeptOpen) {
  const QList<ContentBlock> blocks = {ContentBlock::makeThinking(QStringLiteral("想")),
                                      ContentBlock::makeTool(step(StepStatus::running))};
  ActivityTrackView track(blocks, true, false, std::nullopt, std::nullopt, *context);
  track.toggleExpanded();
  EXPECT_TRUE(track.expanded());
  ASSERT_TRUE(track.batchStopButton());
  // Without the message's session the stop sends nothing and says so.
  track.batchStopButton()->stop();
  EXPECT_EQ(track.batchStopButton()->phase(), BatchStopButton::Phase::done);
  EXPECT_EQ(track.batchStopButton()->message(), QStringLiteral("没找到这个会话"));

  QList<ContentBlock> ended = blocks;
  ended[1].toolStep->status = StepStatus::completed;
  track.setInputs(ended, false);
  EXPECT_FALSE(track.expanded());
  EXPECT_FALSE(track.batchStopButton()) << "the header no longer shows the button";
  EXPECT_EQ(track.statusSymbol(), QStringLiteral("checkmark.circle"));

  ActivityTrackView kept(blocks, true, true, std::nullopt, std::nullopt, *context);
  EXPECT_TRUE(kept.expanded());
  kept.setInputs(ended, false);
  EXPECT_TRUE(kept.expanded());

  ActivityTrackView empty({}, false, false, std::nullopt, std::nullopt, *context);
  empty.toggleExpanded();
  EXPECT_FALSE(empty.expanded());
  EXPECT_FALSE(empty.showsChevron());
  EXPECT_EQ(empty.headerText(), QStringLiteral("思考过程"));
}

TEST_F(ChatReplyViewsTest, AThoughtFoldsWhenANewerBlockFollowsDuringTheTurnOnly) {
  ThinkingDisclosure folds(QStringLiteral("想"), true, false, false, true, *context);
  folds.setInputs(QStringLiteral("想"), false, false, false);
  EXPECT_FALSE(folds.expanded());
  ThinkingDisclosure ends(QStringLiteral("想"), true, false, false, true, *context);
  ends.setInputs(QStringLiteral("想"), false, false, true);
  EXPECT_TRUE(ends.expanded());
  ThinkingDisclosure kept(QStringLiteral("想"), true, true, false, true, *context);
  kept.setInputs(QStringLiteral("想"), false, true, false);
  EXPECT_TRUE(kept.expanded());
}

// A label set inside one of the card's buttons draws in the colour it was given (white on the
// confirm button's tint), not in the button text colour it would take from the button.
TEST_F(ChatReplyViewsTest, TheConfirmButtonsLabelDrawsWhiteOnItsTint) {
  const ConfirmActionData action{QStringLiteral("h"),
                                 QStringLiteral("删除？"),
                                 QStringLiteral("fs"),
                                 QStringLiteral("delete"),
                                 {},
                                 std::nullopt,
                                 true,
                                 QDateTime::currentDateTime()};
  ConfirmActionCard card(action, std::nullopt, *context, QStringLiteral("label-colour"));
  auto* button = card.findChild<QWidget*>(QStringLiteral("confirm"));
  ASSERT_TRUE(button);
  auto* label = button->findChild<QLabel*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QStringLiteral("确认"));
  EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(Qt::white));
}

TEST_F(ChatReplyViewsTest, AClickOnAThoughtsHeaderOpensAndClosesIt) {
  ThinkingDisclosure thought(QStringLiteral("想"), false, false, true, false, *context);
  thought.resize(320, thought.sizeHint().height());
  thought.layout()->activate();
  QWidget* title = thought.childAt(QPoint(30, 8));
  ASSERT_TRUE(title);
  QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(thought.expanded());
  QTest::mouseClick(title, Qt::RightButton, {}, QPoint(2, 2));
  EXPECT_TRUE(thought.expanded());
  QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(thought.expanded());
}

TEST_F(ChatReplyViewsTest, AChunkArrivingMidRevealIsShownFromTheNextTick) {
  AIBlockText text({}, true, Qt::black, *context);
  text.setInputs(QStringLiteral("第一段的文字正在一点一点地出现"), true);
  ASSERT_TRUE(text.isRevealing());
  EXPECT_TRUE(StreamFrameClock::common().isRunning());
  const qsizetype revealed = text.reveal().revealed();
  // The longer text waits for the clock's tick instead of drawing a frame of its own.
  text.setInputs(QStringLiteral("第一段的文字正在一点一点地出现，后面还有"), true);
  EXPECT_EQ(text.reveal().revealed(), revealed);
  EXPECT_TRUE(text.isRevealing());
  text.revealTick();
  EXPECT_GT(text.reveal().revealed(), revealed);
  // The finished text shows whole at once, and the reveal leaves the clock.
  text.setInputs(QStringLiteral("第一段的文字正在一点一点地出现，后面还有。"), false);
  EXPECT_EQ(text.content(), AIBlockText::Content::finished);
  EXPECT_FALSE(text.isRevealing());
}

// Counts a window's paint passes (one per frame drawn and flushed).
class PaintPasses : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++count;
    return false;
  }
};

TEST_F(ChatReplyViewsTest, AStreamingTextAndASpinnerDrawInTheSameFrames) {
  QWidget window;
  window.resize(400, 200);
  auto* spinner = new SpinnerView(12, Qt::black, &window);
  auto* text = new AIBlockText({}, true, Qt::black, *context, &window);
  text->setGeometry(0, 20, 400, 160);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  text->setInputs(QStringLiteral("第一段的文字正在一点一点地出现，后面还有很多很多的字要写出来"),
                  true);
  ASSERT_TRUE(text->isRevealing());
  PaintPasses passes;
  window.installEventFilter(&passes);
  int ticks = 0;
  QObject::connect(&StreamFrameClock::common(), &StreamFrameClock::tick, &window, [&] { ++ticks; });
  ASSERT_TRUE(waitUntil([&] { return ticks >= 12; }));
  EXPECT_TRUE(spinner->isVisible());
  // Each frame's spinner turn and newest characters are drawn together: one pass, not two.
  EXPECT_LE(passes.count, ticks + 1);
}

TEST_F(ChatReplyViewsTest, TheShimmerKeepsItsSweepWhileTheLineOnlyGrows) {
  qint64 now = 1'000'000;
  ShimmerText shimmer(QStringLiteral("正在读取"), QFont(), Qt::gray, Qt::blue, appearance,
                      [&] { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); });
  const QDateTime started = shimmer.startedAt();
  now += 700;
  shimmer.setText(QStringLiteral("正在读取文件"));
  EXPECT_EQ(shimmer.startedAt(), started);
  shimmer.setText(QStringLiteral("换了"));
  EXPECT_EQ(shimmer.startedAt().toMSecsSinceEpoch(), now);
  EXPECT_DOUBLE_EQ(ShimmerText::phase(2.5), 0.25);
  EXPECT_DOUBLE_EQ(ShimmerText::phase(-1), 0);
  appearance.setReduceMotion(true);
  shimmer.show();
  EXPECT_FALSE(shimmer.isSweeping());
}

TEST_F(ChatReplyViewsTest, MarkdownImagesLoadOnceAndFailToAPlaceholder) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  const QByteArray png = historyTestPng(Qt::red);
  fake.on("GET", "/img/a.png", FakeReply::raw(200, png));
  fake.on("GET", "/img/broken.png", FakeReply::raw(200, "not an image"));
  QNetworkAccessManager session;
  ChatImageCache cache;
  QList<QUrl> opened;
  // The fake service stands in for the service's own host here.
  const ChatImageEnvironment env{
      .cache = cache,
      .session = session,
      .openURL = [&](const QUrl& url) { opened << url; },
      .loadsAutomatically = [](const QUrl& url) { return url.host() == u"127.0.0.1"; }};
  const QString good = fake.baseURL() + QStringLiteral("/img/a.png");

  ChatMarkdownImageView first(good, 88, env);
  ASSERT_TRUE(waitUntil([&] { return first.image() || first.failed(); }));
  ASSERT_TRUE(first.image());
  ChatMarkdownImageView second(good, 88, env);
  EXPECT_EQ(second.phase(), ChatMarkdownImageView::Phase::shown) << "a cached image shows at once";
  EXPECT_EQ(second.picture().cacheKey(), first.picture().cacheKey()) << "decoded once";
  EXPECT_EQ(fake.requests().size(), 1);
  // At another edge the picture is decoded for that edge.
  ChatMarkdownImageView wider(good, 300, env);
  ASSERT_TRUE(waitUntil([&] { return wider.phase() == ChatMarkdownImageView::Phase::shown; }));
  EXPECT_NE(wider.picture().cacheKey(), first.picture().cacheKey());
  EXPECT_EQ(fake.requests().size(), 1);

  const QString broken = fake.baseURL() + QStringLiteral("/img/broken.png");
  ChatMarkdownImageView bad(broken, 88, env);
  ASSERT_TRUE(waitUntil([&] { return bad.failed(); }));
  bad.openURL();
  EXPECT_EQ(opened, QList<QUrl>{QUrl(broken)});
  ChatMarkdownImageView unparsable(QStringLiteral("::nope"), 88, env);
  EXPECT_TRUE(unparsable.failed());
  unparsable.openURL();
  EXPECT_EQ(opened.size(), 1) << "an invalid address opens nothing";
  ChatMarkdownImageView local(QStringLiteral("file:///etc/hostname"), 88, env);
  EXPECT_TRUE(local.failed()) << "a local file is neither read nor opened";
  local.openURL();
  EXPECT_EQ(opened.size(), 1);

  ChatTableCellImageProvider provider(env);
  std::unique_ptr<QWidget> missing(provider.makeView(std::nullopt, Qt::gray, nullptr));
  EXPECT_EQ(missing->objectName(), QStringLiteral("missingImage"));
  std::unique_ptr<QWidget> cell(provider.makeView(QUrl(good), Qt::gray, nullptr));
  EXPECT_EQ(qobject_cast<ChatMarkdownImageView*>(cell.get())->maxEdge(), 88);

  // Another host waits for a click; the click loads it without cookies.
  QString outside = fake.baseURL() + QStringLiteral("/img/a.png");
  outside.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
  ChatMarkdownImageView external(outside, 88, env);
  EXPECT_EQ(external.phase(), ChatMarkdownImageView::Phase::waiting);
  EXPECT_EQ(fake.requests().size(), 2);
  external.loadNow();
  ASSERT_TRUE(waitUntil([&] { return external.image().has_value(); }));
  EXPECT_TRUE(fake.requests().constLast().header("Cookie").isEmpty());
}

// A picture of several megabytes of noise, stored without compression.
QByteArray largeNoisePng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  quint32 seed = 7;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = (seed = seed * 1664525u + 1013904223u);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", 100);
  return bytes;
}

// A large image's body is taken out of the reply as it arrives (into a buffer reserved from its
// announced length), so the window's thread never copies it whole at the end; it still shows.
TEST_F(ChatReplyViewsTest, ALargeImageIsTakenOutOfItsReplyAsItArrives) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  const QByteArray png = largeNoisePng(1600, 1200);
  ASSERT_GT(png.size(), 5 * 1024 * 1024);
  // Sent in pieces of 256 KiB, the first half of them at first.
  QList<QByteArray> pieces;
  for (qsizetype at = 0; at < png.size(); at += 256 * 1024) pieces << png.mid(at, 256 * 1024);
  const int firstHalf = int(pieces.size() / 2);
  auto gate = std::make_shared<StreamGate>();
  fake.on("GET", "/img/chunked.png", FakeReply::stream(pieces, "image/png").gatedBy(gate));
  fake.on("GET", "/img/announced.png", FakeReply::raw(200, png, "image/png"));
  QNetworkAccessManager session;
  ChatImageCache cache;
  const ChatImageEnvironment env{
      .cache = cache, .session = session, .openURL = {}, .loadsAutomatically = [](const QUrl&) {
        return true;
      }};
  const struct {
    const char* path;
    bool gated;
  } cases[] = {{"/img/chunked.png", true}, {"/img/announced.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int reads = 0;
    qint64 largestRead = 0;
    qint64 reserved = 0;
    ChatMarkdownImageView view(fake.baseURL() + QString::fromLatin1(c.path), 88, env);
    ASSERT_FALSE(session.findChildren<QNetworkReply*>().isEmpty());
    QNetworkReply* reply = session.findChildren<QNetworkReply*>().constLast();
    // Runs after the image's own reader.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
      ++reads;
      if (auto* body = reply->findChild<ArrivingReplyBody*>()) {
        reserved = body->reserved();
        largestRead = body->largestRead();
      }
    });
    if (c.gated) {
      gate->release(firstHalf);
      ASSERT_TRUE(waitUntil([&] { return reads > 0; }));
      EXPECT_EQ(view.phase(), ChatMarkdownImageView::Phase::loading);
      gate->open();
    }
    ASSERT_TRUE(waitUntil([&] { return view.phase() != ChatMarkdownImageView::Phase::loading; },
                          std::chrono::milliseconds(20000)));
    EXPECT_GT(largestRead, 0);
    EXPECT_LE(largestRead, ArrivingReplyBody::readChunkBytes)
        << "each read takes out what arrived, a buffer at a time";
    EXPECT_EQ(view.phase(), ChatMarkdownImageView::Phase::shown);
    ASSERT_TRUE(view.image());
    EXPECT_EQ(view.image()->data.size(), png.size());
    EXPECT_EQ(view.picture().width(), 88);
    if (!c.gated) EXPECT_GE(reserved, png.size()) << "reserved from Content-Length";
  }
}

TEST_F(ChatReplyViewsTest, AnImageRedirectedAwayFromTheServiceWaitsForAClick) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  const QByteArray png = historyTestPng(Qt::blue);
  QString outside = fake.baseURL() + QStringLiteral("/img/outside.png");
  outside.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
  fake.on("GET", "/img/outside.png", FakeReply::raw(200, png));
  fake.on("GET", "/img/moved.png",
          FakeReply::raw(302, "").withHeader("Location", outside.toUtf8()));
  fake.on("GET", "/img/here.png",
          FakeReply::raw(302, "").withHeader("Location",
                                             (fake.baseURL() + "/img/outside.png").toUtf8()));
  const auto outsideFetches = [&fake] {
    return std::ranges::count(fake.requests(), QStringLiteral("/img/outside.png"),
                              &RecordedRequest::path);
  };
  QNetworkAccessManager session;
  ChatImageCache cache;
  const ChatImageEnvironment env{
      .cache = cache, .session = session, .openURL = {}, .loadsAutomatically = [](const QUrl& url) {
        return url.host() == u"127.0.0.1";
      }};

  // Within the hosts that load by themselves the redirect is followed.
  ChatMarkdownImageView within(fake.baseURL() + QStringLiteral("/img/here.png"), 88, env);
  ASSERT_TRUE(waitUntil([&] { return within.phase() != ChatMarkdownImageView::Phase::loading; }));
  EXPECT_TRUE(within.image());
  const qsizetype fetched = outsideFetches();

  ChatMarkdownImageView moved(fake.baseURL() + QStringLiteral("/img/moved.png"), 88, env);
  ASSERT_TRUE(waitUntil([&] { return moved.phase() != ChatMarkdownImageView::Phase::loading; }));
  EXPECT_EQ(moved.phase(), ChatMarkdownImageView::Phase::waiting);
  EXPECT_EQ(outsideFetches(), fetched);
  moved.loadNow();
  ASSERT_TRUE(waitUntil([&] { return moved.image().has_value(); }));
  EXPECT_EQ(outsideFetches(), fetched + 1);
}

TEST(ChatImageAddressTest, OnlyTheServiceHostsOverHttpsLoadByThemselves) {
  const QStringList hosts{QStringLiteral("api.velto.test")};
  const struct {
    const char* url;
    bool loads;
  } cases[] = {
      {"https://api.velto.test/a.png", true},
      {"https://API.velto.test/a.png", true},
      {"http://api.velto.test/a.png", false},
      {"https://evil.test/a.png", false},
      {"https://api.velto.test.evil.test/a.png", false},
      {"https://user:pw@api.velto.test/a.png", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChatMarkdownImageView::isServiceImageAddress(QUrl(QString::fromLatin1(c.url)), hosts),
              c.loads)
        << c.url;
}

}  // namespace
