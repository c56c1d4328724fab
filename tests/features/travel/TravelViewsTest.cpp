// The travel page offscreen over the travel service and the fake service: the empty state and
// its cards, the input's rules, streaming and finished replies, the error row, and the history
// column with its rows. Draws the documentation's screenshots in light and dark when
// VELTO_SCREENSHOT_DIR is set.
#include "TravelRig.h"

#include "chat/render/ChatMarkdownView.h"
#include "features/travel/TravelChatView.h"
#include "features/travel/TravelEmptyView.h"
#include "features/travel/TravelMessageBubble.h"
#include "features/travel/TravelSessionListView.h"
#include "features/travel/TravelSessionRow.h"
#include "support/StreamGate.h"
#include "ui/KitButton.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

const QString kPlan = QStringLiteral(
    "### ✈️ 交通方案（去程）\n"
    "| 方式 | 班次 | 时间 | 历时 | 参考价格 |\n"
    "|------|------|------|------|---------| 高铁 | G79 | 10:00-18:36 | 8时36分 | ¥1,080 |\n"
    "| 飞机 | CA1315 | 08:00-11:25 | 3时25分 | ¥1,260 |\n\n"
    "**推荐**：CA1315，理由：上午抵达，下午即可开会。\n\n"
    "### 酒店推荐\n"
    "- 深圳福田香格里拉大酒店，¥1,180/晚，近会展中心\n"
    "- 深圳星河丽思卡尔顿酒店，¥1,560/晚，福田 CBD\n");

class TravelViewsTest : public TravelRig {
 protected:
  void SetUp() override {
    TravelRig::SetUp();
    setTheme(false);
    makeService();
    settleStore();
  }
  void TearDown() override {
    page.reset();
    setTheme(false);
    TravelRig::TearDown();
  }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
  TravelChatView& showPage() {
    page = std::make_unique<TravelChatView>(*service, *store, ThemeManager::shared());
    page->resize(940, 640);
    page->show();
    QApplication::processEvents();
    return *page;
  }
  void shootBoth(QWidget& widget, const QString& name) {
    for (const bool dark : {false, true}) {
      setTheme(dark);
      shoot(widget, QStringLiteral("travel-%1-%2").arg(name, dark ? "dark" : "light"));
    }
    setTheme(false);
  }
  void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }
  static void type(TravelChatView& view, const QString& text) {
    view.input()->setPlainText(text);
    QApplication::processEvents();
  }
  static void pressReturn(TravelChatView& view) { QTest::keyClick(view.input(), Qt::Key_Return); }
  // A page that asked a question whose reply sends a heading and a few words, then stalls for
  // the service's 300 ms; the gate lets the chunks through.
  std::shared_ptr<StreamGate> askAReplyThatStalls() {
    auto gate = std::make_shared<StreamGate>();
    fake.on(
        "POST", kEventsPath,
        FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "### ✈️ 交通方案\n"}},
                           QJsonObject{{"type", "chunk"}, {"content", "没有到达"}}})
            .gatedBy(gate));
    stallLimit = std::chrono::milliseconds(300);
    makeService();
    TravelChatView& view = showPage();
    type(view, "明天上海到北京的机票");
    view.sendInput();
    return gate;
  }

  std::unique_ptr<TravelChatView> page;
};

TEST_F(TravelViewsTest, TheEmptyPageOffersFourCardsAndACardSendsItsExample) {
  TravelChatView& view = showPage();
  EXPECT_TRUE(view.showsEmptyState());
  const QList<TravelSuggestionCard*> cards = view.findChildren<TravelSuggestionCard*>();
  QStringList titles;
  for (TravelSuggestionCard* card : cards) titles << card->suggestion().title;
  EXPECT_EQ(titles, (QStringList{"完整出差规划", "只查机票", "只查高铁", "只查酒店"}));
  EXPECT_TRUE(view.history()->showsEmptyState());
  shootBoth(view, "empty");

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(cards.at(0), &enter);
  EXPECT_TRUE(cards.at(0)->isHovered());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(cards.at(0), &leave);
  EXPECT_FALSE(cards.at(0)->isHovered());

  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath, FakeReply::events({}).gatedBy(gate));
  type(view, "草稿");
  QTest::mouseClick(cards.at(0), Qt::LeftButton);
  EXPECT_FALSE(view.showsEmptyState());
  EXPECT_EQ(view.input()->toPlainText(), "草稿");
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_EQ(
      fake.requests().at(0).json().value("messages").toArray().at(0).toObject().value("content"),
      "下周一北京到深圳，周三回来");
  gate->close();
}

TEST_F(TravelViewsTest, TheInputSendsOnlyWithTextAndLocksWhileAReplyStreams) {
  TravelChatView& view = showPage();
  type(view, "   ");
  EXPECT_FALSE(view.sendButton()->isEnabled());
  pressReturn(view);
  EXPECT_EQ(view.input()->toPlainText(), "   ");
  EXPECT_TRUE(service->messages().isEmpty());

  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath,
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "正在查询 **高铁**"}},
                             QJsonObject{{"type", "chunk"}, {"content", "和航班"}}})
              .gatedBy(gate));
  type(view, "\n\n");
  EXPECT_TRUE(view.sendButton()->isEnabled());
  pressReturn(view);
  EXPECT_EQ(view.input()->toPlainText(), "");
  ASSERT_EQ(service->messages().size(), 2);
  EXPECT_EQ(service->messages().at(0).text, "\n\n");
  EXPECT_FALSE(view.input()->isEnabled());
  EXPECT_FALSE(view.newPlanButton()->isEnabled());
  EXPECT_EQ(view.sendButton()->look().symbol, "stop.circle.fill");
  EXPECT_EQ(view.bubbles().at(1)->shows(), TravelMessageBubble::Shows::spinner);

  gate->release();
  ASSERT_TRUE(waitUntil([&] { return view.bubbles().at(1)->shownText() == "正在查询 **高铁**"; }));
  EXPECT_EQ(view.bubbles().at(1)->shows(), TravelMessageBubble::Shows::plainText);

  QTest::mouseClick(view.sendButton(), Qt::LeftButton);  // stop
  EXPECT_FALSE(service->isLoading());
  EXPECT_TRUE(view.input()->isEnabled());
  EXPECT_EQ(view.bubbles().at(1)->shows(), TravelMessageBubble::Shows::rendered);
  EXPECT_EQ(view.bubbles().at(1)->shownText(), "正在查询 高铁");
  gate->close();

  view.startNewPlan();
  EXPECT_TRUE(view.showsEmptyState());
}

TEST_F(TravelViewsTest, AStreamingReplyIsPlainAndAFinishedOneIsRendered) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath,
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", kPlan.left(160)}},
                             QJsonObject{{"type", "chunk"}, {"content", kPlan.mid(160)}}})
              .gatedBy(gate));
  TravelChatView& view = showPage();
  type(view, "下周一北京到深圳，周三回来");
  view.sendInput();
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !service->messages().at(1).text.isEmpty(); }));
  TravelMessageBubble* reply = view.bubbles().at(1);
  EXPECT_EQ(reply->shows(), TravelMessageBubble::Shows::plainText);
  EXPECT_TRUE(reply->shownText().startsWith("### ✈️"));
  shootBoth(view, "streaming");

  gate->open();
  ASSERT_TRUE(waitForReplyEnd());
  EXPECT_EQ(reply->shows(), TravelMessageBubble::Shows::rendered);
  const QString shown = reply->shownText();
  EXPECT_FALSE(shown.contains("###"));
  EXPECT_FALSE(shown.contains("**"));
  EXPECT_FALSE(shown.contains("|------"));  // the separator glued to a row became a table
  EXPECT_TRUE(shown.contains("CA1315"));
  // The user's own Markdown stays as written.
  EXPECT_EQ(view.bubbles().at(0)->shownText(), "下周一北京到深圳，周三回来");
  ASSERT_TRUE(waitUntil([&] {
    QScrollBar* bar = view.messageScroll()->verticalScrollBar();
    return bar->maximum() == 0 || bar->value() == bar->maximum();
  }));
  ASSERT_EQ(view.history()->rows().size(), 1);
  EXPECT_TRUE(view.history()->rows().at(0)->isActive());
  shootBoth(view, "finished");
}

TEST_F(TravelViewsTest, AFailureShowsTheErrorRowUntilTheNextSend) {
  fake.on(
      "POST", kEventsPath,
      QList<FakeReply>{FakeReply::events(
                           {QJsonObject{{"type", "error"}, {"content", "航班查询服务暂时不可用"}}}),
                       FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好的"}}})});
  TravelChatView& view = showPage();
  type(view, "明天上海到北京的机票");
  view.sendInput();
  ASSERT_TRUE(waitForReplyEnd());
  EXPECT_EQ(view.errorText(), "航班查询服务暂时不可用");
  EXPECT_EQ(view.bubbles().size(), 1);
  EXPECT_FALSE(view.retryButton()->isVisibleTo(&view));
  shootBoth(view, "error");

  type(view, "那就查高铁");
  view.sendInput();
  EXPECT_EQ(view.errorText(), "");
  ASSERT_TRUE(waitForReplyEnd());
}

TEST_F(TravelViewsTest, AReplyThatBrokeOffKeepsItsBubbleAndOffersToTryAgain) {
  const std::shared_ptr<StreamGate> gate = askAReplyThatStalls();
  TravelChatView& view = *page;
  gate->release();
  ASSERT_TRUE(waitForReplyEnd());
  EXPECT_EQ(view.errorText(), TravelService::brokenOffText());
  EXPECT_EQ(view.bubbles().size(), 2);
  ASSERT_TRUE(view.retryButton()->isVisibleTo(&view));
  gate->close();

  fake.on("POST", kEventsPath,
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好的"}}}));
  view.retryButton()->click();
  ASSERT_TRUE(waitForReplyEnd());
  EXPECT_EQ(view.errorText(), "");
  EXPECT_FALSE(view.retryButton()->isVisibleTo(&view));
  ASSERT_EQ(service->messages().size(), 2);
  EXPECT_EQ(service->messages().at(1).text, "好的");
}

// The reply belongs to the conversation, not to the page: a page made again while it streams
// shows the text so far, and one made after it broke off shows the notice and "重试".
TEST_F(TravelViewsTest, AReplyAndItsBreakOffOutliveThePageThatShowedThem) {
  const std::shared_ptr<StreamGate> gate = askAReplyThatStalls();
  gate->release();
  ASSERT_TRUE(waitUntil([&] {
    return service->messages().size() == 2 && !service->messages().at(1).text.isEmpty();
  }));
  page.reset();
  TravelChatView& again = showPage();
  ASSERT_EQ(again.bubbles().size(), 2);
  EXPECT_TRUE(again.bubbles().at(1)->shownText().contains("交通方案"));

  page.reset();
  ASSERT_TRUE(waitForReplyEnd());
  gate->close();
  TravelChatView& after = showPage();
  EXPECT_EQ(after.errorText(), TravelService::brokenOffText());
  ASSERT_EQ(after.bubbles().size(), 2);
  EXPECT_TRUE(after.retryButton()->isVisibleTo(&after));
}

TEST_F(TravelViewsTest, TheHistoryColumnListsReopensAndDeletesSessions) {
  const QDateTime now = QDateTime::currentDateTime();
  const struct {
    QDateTime at;
    QString label;
  } times[] = {
      {QDateTime(now.date(), QTime(9, 5)), "09:05"},
      {now.addDays(-1), "昨天"},
      {QDateTime(QDate(now.date().year() - 1, 3, 3), QTime(12, 0)), "3月3日"},
  };
  for (const auto& t : times) EXPECT_EQ(TravelSessionRow::timeLabel(t.at, now), t.label);

  const QList<std::pair<QString, QString>> trips = {
      {"下周一北京到深圳，周三回来", "推荐 CA1315"},
      {"明天上海到南京，二等座，顺便查一下南京南站附近适合商务出差的酒店和早餐", "G7001"},
      {"深圳福田区商务酒店，明晚入住", "福田香格里拉"}};
  QList<QUuid> ids;
  for (const auto& [question, answer] : trips) {
    ids.prepend(QUuid::createUuid());
    store->save(ids.first(), {TravelMessage::make(TravelMessage::Role::user, question),
                              TravelMessage::make(TravelMessage::Role::assistant, answer)});
  }
  TravelChatView& view = showPage();
  TravelSessionListView& history = *view.history();
  ASSERT_EQ(history.rows().size(), 3);
  EXPECT_EQ(history.rows().at(0)->session().title, "深圳福田区商务酒店，明晚入住");
  EXPECT_FALSE(history.rows().at(0)->isActive());

  QTest::mouseClick(history.rows().at(1), Qt::LeftButton);
  EXPECT_EQ(service->currentSessionId(), ids.at(1));
  ASSERT_EQ(service->messages().size(), 2);
  QApplication::processEvents();
  EXPECT_TRUE(history.rows().at(1)->isActive());
  shootBoth(view, "history");

  Q_EMIT history.rows().at(1)->deleteRequested(history.rows().at(1)->session());
  QApplication::processEvents();
  ASSERT_EQ(history.rows().size(), 2);
  EXPECT_EQ(service->messages().size(), 2);  // the open conversation stays
}

// A request that gets no reply at all, or a failed one, leaves the question with 重试 under the
// error; 重试 sends the same request again and shows its answer.
TEST_F(TravelViewsTest, ARequestWithoutAReplyOffersToTryAgainAndTryingShowsTheAnswer) {
  auto gate = std::make_shared<StreamGate>();
  const struct {
    const char* what;
    FakeReply reply;
  } cases[] = {
      {"never answered",
       FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "迟到"}}}).gatedBy(gate)},
      {"bad gateway", FakeReply::raw(502, "bad gateway")},
  };
  // Long enough that the answer to 重试 never passes it on a loaded machine.
  stallLimit = std::chrono::seconds(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype before = fake.requests().size();
    fake.on("POST", kEventsPath,
            QList<FakeReply>{c.reply, FakeReply::events({QJsonObject{
                                          {"type", "chunk"}, {"content", "推荐 G79，上午出发"}}})});
    makeService();
    TravelChatView& view = showPage();
    type(view, "明天上海到北京的机票");
    view.sendInput();
    ASSERT_TRUE(waitForReplyEnd());
    EXPECT_FALSE(view.errorText().isEmpty());
    EXPECT_EQ(view.bubbles().size(), 1);
    ASSERT_TRUE(view.retryButton()->isVisibleTo(&view));
    ASSERT_EQ(fake.requests().size(), before + 1);

    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    EXPECT_FALSE(view.retryButton()->isVisibleTo(&view));
    ASSERT_TRUE(waitForReplyEnd());
    const QList<RecordedRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests.at(before + 1).json(), requests.at(before).json());
    EXPECT_EQ(view.errorText(), "");
    EXPECT_FALSE(view.retryButton()->isVisibleTo(&view));
    ASSERT_EQ(view.bubbles().size(), 2);
    EXPECT_TRUE(view.bubbles().at(1)->shownText().contains("推荐 G79"));
    page.reset();
  }
  gate->close();
}

// 重试 pressed twice sends the turn again once. A reply whose stall limit passed offers 重试
// to its team only: after a team switch the page shows neither the error nor 重试, and a retry
// sends nothing.
TEST_F(TravelViewsTest, RetryTwiceSendsOnceAndATeamSwitchTakesTheOfferAway) {
  auto gate = std::make_shared<StreamGate>();
  stallLimit = std::chrono::seconds(1);
  fake.on(
      "POST", kEventsPath,
      QList<FakeReply>{
          FakeReply::raw(502, "bad gateway"),
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "推荐 G79"}}}),
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "迟到"}}}).gatedBy(gate)});
  makeService();
  TravelChatView& view = showPage();
  const qsizetype before = fake.requests().size();
  type(view, "明天上海到北京的机票");
  view.sendInput();
  ASSERT_TRUE(waitForReplyEnd());
  ASSERT_TRUE(view.retryButton()->isVisibleTo(&view));
  KitButton* retry = view.retryButton();
  QTest::mouseClick(retry, Qt::LeftButton);
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(waitForReplyEnd());
  QApplication::processEvents();
  EXPECT_EQ(fake.requests().size(), before + 2);
  ASSERT_EQ(view.bubbles().size(), 2);

  // The next question's reply never comes: its stall limit passes with 重试.
  type(view, "再查一下酒店");
  view.sendInput();
  ASSERT_TRUE(waitForReplyEnd());
  ASSERT_TRUE(view.retryButton()->isVisibleTo(&view));
  config->setTenantCode(QStringLiteral("tenant-2"));
  service->resetForTenantChange();
  QApplication::processEvents();
  EXPECT_FALSE(view.retryButton()->isVisibleTo(&view));
  EXPECT_EQ(view.errorText(), "");
  service->retry();
  QApplication::processEvents();
  EXPECT_EQ(fake.requests().size(), before + 3);
  EXPECT_FALSE(service->isLoading());
  gate->close();
}

}  // namespace
