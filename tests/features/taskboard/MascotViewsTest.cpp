// The mascot's pieces offscreen: the GIF cycle and feeding by their states, the frames of the
// player, the greeting and clicks of the ball, the window widening around the toast bubble and
// taking dropped files, the bubble's lines and pointer, and pictures of the ball and the four
// bubble kinds in light and dark.
#include "MascotStateRig.h"
#include "ViewShots.h"
#include "features/taskboard/BubbleTooltipView.h"
#include "features/taskboard/FloatingBallView.h"
#include "features/taskboard/FloatingWindowView.h"
#include "features/taskboard/GIFCyclerService.h"
#include "features/taskboard/GIFPlayerView.h"
#include "features/taskboard/PelkoAnimationService.h"
#include "state/AppState.h"
#include "state/BubbleColor.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// A folder of animations copied from the app's own.
QString animationFolder(QTemporaryDir& dir, const QStringList& names) {
  const QString from = GIFCyclerService::resourceFolder();
  for (const QString& name : names)
    EXPECT_TRUE(QFile::copy(from + '/' + name, dir.filePath(name))) << name.toStdString();
  return dir.path();
}

// Random draws the test chooses, repeated from the start when used up.
GIFCyclerService::Random draws(QList<double> values) {
  auto index = std::make_shared<int>(0);
  return [values, index] { return values[(*index)++ % values.size()]; };
}

TEST(GIFCyclerTest, TheCycleAlternatesAndFeedingPlaysEatForFourSecondsThenAnotherGIF) {
  ManualClock clock;
  DelayedSteps steps(clock);
  QTemporaryDir dir;
  LogCapture log(QStringLiteral("GIFCycler"));
  GIFCyclerService cycler(animationFolder(dir, {"swim.gif", "blink.gif", "eat.gif"}),
                          steps.scheduler(), draws({0.0, 0.0, 0.9, 0.5}));
  EXPECT_EQ(cycler.gifPaths(), (QStringList{dir.filePath("blink.gif"), dir.filePath("swim.gif")}));
  EXPECT_EQ(log.messages().first(), "发现 2 个动画文件：[\"blink.gif\", \"swim.gif\"]");
  EXPECT_EQ(cycler.currentGIFPath(), dir.filePath("blink.gif"));
  EXPECT_TRUE(cycler.isCycling());
  // Every switch goes to the other GIF, 8 to 15 s after the one before.
  QStringList shown;
  QList<qint64> at;
  QObject::connect(&cycler, &GIFCyclerService::currentGIFPathChanged, [&] {
    shown << QFileInfo(cycler.currentGIFPath()).fileName();
    at << clock.nowMSecsSinceEpoch();
  });
  const qint64 start = clock.nowMSecsSinceEpoch();
  steps.advance(60s);
  ASSERT_GE(shown.size(), 4);
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (i > 0) EXPECT_NE(shown[i], shown[i - 1]);
    const qint64 gap = at[i] - (i > 0 ? at[i - 1] : start);
    EXPECT_GE(gap, 8000);
    EXPECT_LE(gap, 15000);
  }
  const QString beforeFeeding = QFileInfo(cycler.currentGIFPath()).fileName();

  cycler.feed();
  EXPECT_TRUE(cycler.isFeeding());
  EXPECT_FALSE(cycler.isCycling());
  EXPECT_EQ(cycler.currentGIFPath(), dir.filePath("eat.gif"));
  steps.advance(2s);
  cycler.feed();  // neither restarts nor extends
  steps.advance(2s);
  EXPECT_FALSE(cycler.isFeeding());
  EXPECT_NE(QFileInfo(cycler.currentGIFPath()).fileName(), beforeFeeding);
  EXPECT_NE(QFileInfo(cycler.currentGIFPath()).fileName(), "eat.gif");
  EXPECT_TRUE(cycler.isCycling());

  QTemporaryDir single;
  GIFCyclerService lone(animationFolder(single, {"swim.gif"}), steps.scheduler());
  EXPECT_FALSE(lone.isCycling());
  lone.feed();
  EXPECT_FALSE(lone.isFeeding());
  EXPECT_TRUE(log.messages().contains("⚠️ 找不到 eat.gif，跳过投喂"));

  QTemporaryDir still;
  GIFCyclerService icon(animationFolder(still, {"pelko_icon.png", "eat.gif"}), steps.scheduler());
  EXPECT_EQ(icon.gifPaths(), QStringList{still.filePath("pelko_icon.png")});
}

TEST(GIFPlayerTest, FramesDecodeOnceAtTwiceTheSizeAndShortDelaysPlayAsATenth) {
  for (const auto& [reported, played] :
       QList<std::pair<int, int>>{{0, 100}, {10, 100}, {19, 100}, {20, 20}, {80, 80}})
    EXPECT_EQ(GIFPlayerView::frameDelayMs(reported), played) << reported;

  const GIFPlayerView::Frames frames =
      GIFPlayerView::decodeFrames(GIFCyclerService::resourceFolder() + "/swim.gif", QSize(40, 40));
  ASSERT_EQ(frames.images.size(), 12);
  EXPECT_EQ(frames.images.first().size(), QSize(80, 80));
  EXPECT_EQ(frames.delaysMs, QList<int>(12, 80));

  GIFPlayerView player(GIFCyclerService::resourceFolder() + "/eat.gif", QSize(80, 80));
  EXPECT_EQ(player.frameCount(), 8);
  for (int i = 0; i < 8; ++i) player.advanceFrame();
  EXPECT_EQ(player.frameIndex(), 0);  // loops for ever
  GIFPlayerView stillImage(GIFCyclerService::resourceFolder() + "/pelko_icon.png", QSize(80, 80));
  EXPECT_EQ(stillImage.frameCount(), 1);
}

class MascotViewsTest : public testing::Test, public MascotStateRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startState(steps.scheduler()));
    cycler = std::make_unique<GIFCyclerService>(GIFCyclerService::resourceFolder(),
                                                steps.scheduler(), draws({0.1, 0.7}));
    swim = std::make_unique<PelkoAnimationService>(desktop, steps.scheduler(), [] { return 1.0; });
    setViewTheme(false);
  }
  void TearDown() override { setViewTheme(false); }

  class NoDesktop : public MascotDesktop {
   public:
    QList<SwimWindow> windowsFrontToBack() override { return {}; }
    qint64 activePid() override { return 0; }
    QRectF screen() override { return QRectF(0, 0, 1920, 1080); }
    QRectF availableArea() override { return screen(); }
  };

  DelayedSteps steps{clock};
  std::unique_ptr<GIFCyclerService> cycler;
  NoDesktop desktop;
  std::unique_ptr<PelkoAnimationService> swim;
};

TEST_F(MascotViewsTest, TheBallGreetsByTheHourAndClicksHideTheToastOrAskForSignIn) {
  const QList<std::pair<int, QString>> hours = {{5, "晚上好"},  {6, "早上好"},  {11, "早上好"},
                                                {12, "下午好"}, {17, "下午好"}, {18, "晚上好"}};
  for (const auto& [hour, prefix] : hours)
    EXPECT_EQ(FloatingBallView::greeting(hour, QStringLiteral("林晓")), prefix + "，林晓 👋")
        << hour;
  EXPECT_EQ(FloatingBallView::greeting(9, std::nullopt), "早上好， 👋");

  QStringList ran;
  FloatingBallView ball(*state, *cycler,
                        {.hideWindow = [&ran] { ran << "hide"; },
                         .openMainWindow = [&ran] { ran << "main"; },
                         .quit = [&ran] { ran << "quit"; }});
  state->setIsAuthenticated(true);
  state->setUserName(QStringLiteral("林晓"));
  ball.handleTap(8);
  EXPECT_TRUE(state->showBubble());
  EXPECT_EQ(state->bubbleMessage(), QStringLiteral("早上好，林晓 👋"));
  EXPECT_EQ(state->bubbleColor(), BubbleColor::success);
  ball.handleTap(8);
  EXPECT_FALSE(state->showBubble());
  steps.advance(3s);

  state->setIsAuthenticated(false);
  ball.handleTap(8);
  EXPECT_FALSE(state->showBubble());
  EXPECT_TRUE(state->feishuActionHint().has_value());  // the sign-in was asked for

  // Without a tray the floating window may be all that is left on screen, so its menu leads
  // back to the main window and out of the app.
  QStringList titles;
  for (const QAction* action : ball.menuActions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"投喂一下 🍖", "隐藏浮动窗口", "打开主窗口", "退出"}));
  ball.menuActions()[0]->trigger();
  EXPECT_TRUE(cycler->isFeeding());
  for (QAction* action : ball.menuActions().mid(1)) action->trigger();
  EXPECT_EQ(ran, QStringList({"hide", "main", "quit"}));

  EXPECT_FALSE(ball.showsAnimation());  // switched off: the disc
  EXPECT_TRUE(shootView(ball, "mascot-placeholder-light"));
  ball.setPlaybackAllowed(true);
  ASSERT_TRUE(ball.showsAnimation());
  EXPECT_EQ(ball.player()->path(), cycler->currentGIFPath());
  const QString before = ball.player()->path();
  steps.advance(4s);
  ASSERT_NE(cycler->currentGIFPath(), before);
  EXPECT_EQ(ball.player()->path(), cycler->currentGIFPath());  // a new player for a new path
  // The old player fades out over the new one, which fades in, and then goes.
  ASSERT_TRUE(ball.leavingPlayer());
  EXPECT_EQ(ball.leavingPlayer()->path(), before);
  EXPECT_TRUE(ball.player()->graphicsEffect());
  EXPECT_TRUE(waitUntil([&] { return !ball.leavingPlayer() && !ball.player()->graphicsEffect(); }));
}

TEST_F(MascotViewsTest, TheWindowWidensAroundTheBubbleKeepingTheEdgeAwayFromIt) {
  for (const auto& [rect, expanded, side, expected] :
       QList<std::tuple<QRect, bool, BubbleSide, QRect>>{
           {QRect(1000, 500, 80, 80), true, BubbleSide::left, QRect(840, 500, 240, 80)},
           {QRect(840, 500, 240, 80), false, BubbleSide::left, QRect(1000, 500, 80, 80)},
           {QRect(1000, 500, 80, 80), true, BubbleSide::right, QRect(1000, 500, 240, 80)},
           {QRect(1000, 500, 240, 80), false, BubbleSide::right, QRect(1000, 500, 80, 80)}})
    EXPECT_EQ(FloatingWindowView::resizedFrame(rect, expanded, side), expected);

  QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  window.setGeometry(1000, 500, 80, 80);
  auto* view = new FloatingWindowView(*state, *swim, *cycler, {}, &window);
  QStringList dropped;
  int drops = 0;
  view->filesDropped = [&](const QStringList& paths) {
    dropped = paths;
    ++drops;
  };
  window.show();

  // The toast without a message widens the window but draws no bubble.
  state->setShowBubble(true);
  EXPECT_TRUE(view->isExpanded());
  EXPECT_TRUE(swim->isPaused());
  EXPECT_EQ(view->bubble(), nullptr);
  EXPECT_EQ(window.geometry(), QRect(840, 500, 240, 80));
  state->setShowBubble(false);
  EXPECT_EQ(window.geometry(), QRect(1000, 500, 80, 80));
  EXPECT_FALSE(swim->isPaused());

  state->setIsAuthenticated(true);
  state->showBubble(QStringLiteral("周报已经整理好，请查看"), BubbleColor::info, 0);
  ASSERT_NE(view->bubble(), nullptr);
  EXPECT_EQ(view->bubble()->geometry(), QRect(0, 0, 160, 80));
  EXPECT_EQ(view->ball()->geometry().x(), 160);
  // Cut to the ball and the bubble's own outline, not the clear rest of the bubble's view.
  const QRegion outline = view->bubble()->outline().translated(view->bubble()->pos());
  EXPECT_EQ(view->shape(), QRegion(view->ball()->geometry(), QRegion::Ellipse) + outline);
  EXPECT_FALSE(outline.contains(QPoint(0, 0)));
  EXPECT_TRUE(outline.contains(QPoint(80, 40)));
  EXPECT_EQ(view->shape().boundingRect().right(), 239);
  view->click(QPoint(40, 40), 9);  // on the bubble: dismissed
  EXPECT_FALSE(state->showBubble());
  EXPECT_EQ(view->bubble(), nullptr);

  // Files dragged over: the hint and the hold; dropped: one call with all of them.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a.pdf"), QUrl::fromLocalFile("/tmp/b.docx"),
                 QUrl::fromLocalFile("/tmp/c.png")});
  QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(state->bubbleMessage(), FloatingWindowView::dropHint);
  EXPECT_TRUE(swim->isPaused());
  QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(dropped.size(), 3);
  steps.advance(2s);
  EXPECT_FALSE(swim->isPaused());

  QMimeData text;
  text.setText(QStringLiteral("一段文字"));
  QDragEnterEvent textEnter(QPoint(40, 40), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  textEnter.ignore();
  QApplication::sendEvent(view, &textEnter);
  EXPECT_FALSE(textEnter.isAccepted());
  EXPECT_FALSE(swim->isPaused());
  EXPECT_FALSE(state->showBubble());
}

TEST_F(MascotViewsTest, TheBubbleCutsAtThreeLinesPointsAtTheMascotAndKeepsItsColours) {
  const QSizeF size(160, 80);
  const auto left =
      BubbleTooltipView::geometryFor(QStringLiteral("早上好"), BubbleSide::left, size);
  EXPECT_EQ(left.lines, QStringList{"早上好"});
  EXPECT_GT(left.pointer.boundingRect().center().x(), left.body.center().x());
  EXPECT_NEAR(left.pointer.boundingRect().right(), 159, 0.01);
  const auto right =
      BubbleTooltipView::geometryFor(QStringLiteral("早上好"), BubbleSide::right, size);
  EXPECT_LT(right.pointer.boundingRect().center().x(), right.body.center().x());
  EXPECT_NEAR(right.pointer.boundingRect().left(), 1, 0.01);

  const QString longText = QString(QStringLiteral("这是一条很长的提醒消息，")).repeated(8);
  const auto cut = BubbleTooltipView::geometryFor(longText, BubbleSide::left, size);
  ASSERT_EQ(cut.lines.size(), 3);
  EXPECT_TRUE(cut.lines.last().endsWith(QStringLiteral("…")));
  EXPECT_LE(cut.body.width(), BubbleTooltipView::maxBodyWidth);
  EXPECT_LE(cut.body.height(), 80);

  const QList<std::pair<BubbleColor, QString>> kinds = {{BubbleColor::info, "info"},
                                                        {BubbleColor::success, "success"},
                                                        {BubbleColor::warning, "warning"},
                                                        {BubbleColor::error, "error"}};
  const QStringList messages = {"正在打开授权页面...", "早上好，林晓 👋", "请先登录后再发送",
                                "网络开小差了，稍后再试一次吧"};
  for (const bool dark : {false, true}) {
    setViewTheme(dark);
    QWidget sheet;
    sheet.setAttribute(Qt::WA_StyledBackground);
    sheet.setAutoFillBackground(true);
    sheet.resize(420, 200);
    for (int i = 0; i < kinds.size(); ++i) {
      auto* bubble = new BubbleTooltipView(messages[i], kinds[i].first,
                                           i % 2 ? BubbleSide::right : BubbleSide::left, &sheet);
      bubble->setGeometry(10 + (i % 2) * 210, 10 + (i / 2) * 90, 160, 80);
    }
    sheet.show();
    EXPECT_TRUE(shootView(sheet, QStringLiteral("mascot-bubbles-") + (dark ? "dark" : "light")));

    FloatingWindowView view(*state, *swim, *cycler, {});
    view.ball()->setPlaybackAllowed(true);
    state->showBubble(QStringLiteral("周报已经整理好，请查看"), BubbleColor::success, 0);
    view.resize(240, 80);
    view.show();
    EXPECT_TRUE(shootView(view, QStringLiteral("mascot-ball-") + (dark ? "dark" : "light")));
    state->setShowBubble(false);
  }
}

}  // namespace
