// The message list's support routines: the rail preview, bounce statistics, the wheel stamp,
// the scroll to the newest anchor and the rail's hover card.
#include "chat/engine/ChatMessage.h"
#include "chat/ui/MessageListSupport.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

ChatMessage userMessage(const QString& text, int attachments = 0) {
  ChatMessage message;
  message.text = text;
  for (int i = 0; i < attachments; ++i)
    message.images.append(MessageAttachment::make({.data = "x", .mimeType = "image/png"}));
  return message;
}

TEST(RailPreview, TakesTheFirstNonBlankLineTrimmedOrNamesWhatIsMissing) {
  struct Case {
    QString text;
    int attachments;
    QString expected;
  };
  const QString exactly400(400, u'字');
  const QList<Case> cases{
      {"\n\n\n  hello  \nsecond", 0, "hello"},
      {"\t a line \t", 0, "a line"},
      {"", 1, "（图片）"},
      {"", 0, "（空消息）"},
      {"  \n \n\t", 0, "（空消息）"},
      {" \n ", 2, "（图片）"},
      {exactly400, 0, exactly400},
      {exactly400 + u'尾', 0, exactly400 + u'…'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageListSupport::railPreview(userMessage(c.text, c.attachments)), c.expected)
        << c.text.left(20).toStdString();
}

QList<ScrollBounceDetect::Point> following(const QList<double>& offsets) {
  QList<ScrollBounceDetect::Point> points;
  double t = 0;
  for (double y : offsets) points.append({t += 0.016, y, true});
  return points;
}

TEST(ScrollBounceDetect, CountsReversalsWhileFollowingTheBottom) {
  struct Case {
    const char* name;
    QList<ScrollBounceDetect::Point> samples;
    int bounces;
    QList<ScrollBounceDetect::Magnitude> frequent;
    int small;
  };
  const QList<Case> cases{
      {"one reversal, the smaller movement", following({0, 10, 4}), 1, {{6, 1}}, 1},
      {"a step under half a point is ignored", following({0, 10, 9.7, 4}), 1, {{6, 1}}, 1},
      {"exactly half a point counts", following({0, 10, 9.5}), 1, {{1, 1}}, 1},
      {"0.49 does not", following({0, 10, 9.51}), 0, {}, 0},
      {"59.5 rounds to 60, not small", following({0, 100, 40.5}), 1, {{60, 1}}, 0},
      {"59.4 rounds to 59, small", following({0, 100, 40.6}), 1, {{59, 1}}, 1},
      {"no samples", {}, 0, {}, 0},
      {"one sample", following({3}), 0, {}, 0},
      {"not following never counts", {{0, 0, false}, {1, 10, false}, {2, 4, false}}, 0, {}, 0},
      {"a gap forgets the direction",
       {{0, 0, true}, {1, 10, true}, {2, 10, false}, {3, 10, true}, {4, 4, true}},
       0,
       {},
       0},
  };
  for (const Case& c : cases) {
    const auto result = ScrollBounceDetect::bounces(c.samples, ScrollBounceDetect::reportThreshold);
    EXPECT_EQ(result.bounces, c.bounces) << c.name;
    EXPECT_EQ(result.frequent, c.frequent) << c.name;
    EXPECT_EQ(result.small, c.small) << c.name;
  }
}

TEST(ScrollBounceDetect, FrequentListOrdersTiesByMagnitude) {
  // Alternating 0/3 and 0/8 runs separated by gaps: 3 twice, 8 twice, 1 once, 20 once.
  QList<ScrollBounceDetect::Point> samples;
  double t = 0;
  auto run = [&](const QList<double>& ys) {
    for (double y : ys) samples.append({t += 1, y, true});
    samples.append({t += 1, 0, false});
  };
  run({0, 3, 0});
  run({0, 3, 0});
  run({0, 8, 0});
  run({0, 8, 0});
  run({0, 1, 0});
  run({0, 20, 0});
  const auto result = ScrollBounceDetect::bounces(samples, 60);
  EXPECT_EQ(result.bounces, 6);
  const QList<ScrollBounceDetect::Magnitude> expected{{8, 2}, {3, 2}, {20, 1}};
  EXPECT_EQ(result.frequent, expected);
}

void sendWheel(QWidget* target, QPoint local) {
  QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

TEST(ScrollWheelMonitor, StampsOnlyWheelsOverTheListAndNeverConsumesThem) {
  QWidget window;
  window.resize(400, 400);
  auto* list = new QScrollArea(&window);
  list->setGeometry(0, 0, 200, 200);
  auto* content = new QWidget;
  content->setFixedSize(180, 2000);
  list->setWidget(content);
  auto* beside = new QWidget(&window);
  beside->setGeometry(220, 0, 100, 100);
  QWidget other;
  other.resize(100, 100);
  window.show();
  other.show();
  QObject coordinator;
  int stamps = 0;
  int evaluations = 0;
  ScrollWheelMonitor monitor(
      list, &coordinator, [&] { ++stamps; }, [&] { ++evaluations; });
  Q_UNUSED(monitor);

  sendWheel(&other, {10, 10});
  sendWheel(beside, {10, 10});
  EXPECT_EQ(stamps, 0);
  const int before = list->verticalScrollBar()->value();
  sendWheel(list->viewport(), {50, 50});
  EXPECT_GE(stamps, 1);
  EXPECT_GT(list->verticalScrollBar()->value(), before);  // the list still scrolled
  EXPECT_EQ(evaluations, 0);                              // queued, not run inside the event
  ASSERT_TRUE(waitUntil([&] { return evaluations == 1; }));
}

TEST(ScrollWheelMonitor, NothingRunsOnceTheCoordinatorIsGone) {
  QScrollArea list;
  list.resize(200, 200);
  list.show();
  auto coordinator = std::make_unique<QObject>();
  int stamps = 0;
  int evaluations = 0;
  ScrollWheelMonitor monitor(
      &list, coordinator.get(), [&] { ++stamps; }, [&] { ++evaluations; });
  sendWheel(list.viewport(), {20, 20});
  const int stamped = stamps;
  EXPECT_GE(stamped, 1);
  coordinator.reset();  // gone before the queued evaluation runs
  QCoreApplication::processEvents();
  sendWheel(list.viewport(), {20, 20});
  EXPECT_EQ(stamps, stamped);
  EXPECT_EQ(evaluations, 0);
}

TEST(ScrollToNewest, BringsTheAnchorsBottomToTheViewportsBottomOnALaterTurn) {
  QScrollArea list;
  list.resize(300, 200);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* tall = new QWidget;
  tall->setFixedHeight(1000);
  layout->addWidget(tall);
  auto* anchor = new QWidget;
  anchor->setObjectName(MessageListSupport::newestAnchorName);
  anchor->setFixedHeight(1);
  layout->addWidget(anchor);
  auto* below = new QWidget;
  below->setFixedHeight(500);
  layout->addWidget(below);
  list.setWidget(content);
  list.setWidgetResizable(true);
  list.show();
  QCoreApplication::processEvents();

  MessageListSupport::scrollToNewestAsync(&list);
  EXPECT_EQ(list.verticalScrollBar()->value(), 0);
  ASSERT_TRUE(waitUntil([&] { return list.verticalScrollBar()->value() > 0; }));
  const int anchorBottom = anchor->mapTo(content, QPoint(0, anchor->height())).y();
  EXPECT_EQ(list.verticalScrollBar()->value(), anchorBottom - list.viewport()->height());
}

TEST(RailCardHost, WrapsAtTheTextWidthAndTakesTheGivenHeight) {
  RailCardHost card(ThemeManager::shared());
  const QString shortText = QStringLiteral("一行");
  const QString longText(600, u'字');
  EXPECT_EQ(card.width(), RailCardHost::cardWidth);
  const int one = RailCardHost::heightFor(shortText);
  const int many = RailCardHost::heightFor(longText);
  EXPECT_GT(many, one);
  EXPECT_LE(many, QFontMetrics(RailCardHost::font()).lineSpacing() * RailCardHost::maxLines + 16);
  card.setCard(longText, many);
  EXPECT_EQ(card.height(), many);
  EXPECT_EQ(card.text(), longText);
  EXPECT_EQ(RailCardHost::font().pixelSize(), 11);
}

TEST(MessageListInitialState, StartsEmptyWithTheActiveExpert) {
  const auto state = MessageListSupport::initialState("sig", QStringLiteral("e1"));
  EXPECT_EQ(state.listSignature, "sig");
  EXPECT_EQ(state.availableWidth, 0);
  EXPECT_EQ(state.viewportHeight, 0);
  EXPECT_FALSE(state.lastAnchoredSession || state.lastTailMessageId || state.lastUserMessageId);
  EXPECT_TRUE(state.railHoverText.isEmpty());
  EXPECT_EQ(state.railHoverOrdinal, 0);
  EXPECT_EQ(state.activeAgentId, "e1");
}

}  // namespace
