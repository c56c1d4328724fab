// The data-analysis chat view and its step rows offscreen over the chat model: what a row shows
// for each step, the message window of 250 messages, the bubbles of each answer state, sending
// and the composer draft. Draws the chat and the step rows in light and dark when
// VELTO_SCREENSHOT_DIR is set.
#include "DAChatRig.h"
#include "chat/render/ChatMarkdownView.h"
#include "features/dataanalysis/DAChatBubble.h"
#include "features/dataanalysis/DAChatView.h"
#include "features/dataanalysis/DAStepRow.h"
#include "features/dataanalysis/DataAnalysisCenterView.h"
#include "support/LiesInside.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

using namespace std::chrono_literals;

void shoot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QApplication::processEvents();
  EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

void shootBoth(QWidget& widget, const QString& name) {
  for (const bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    QApplication::processEvents();
    shoot(widget, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
}

DAStep step(const QString& name, const QString& status, const QString& content,
            const QString& summary = {}) {
  return DAStep{.name = name, .status = status, .content = content, .summary = summary};
}

class DAChatViewsTest : public testing::Test, public DAChatRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startDAChat()); }
  void TearDown() override { ThemeManager::shared().setThemeMode(ThemeMode::light); }

  std::unique_ptr<DAChatView> makeView(int width = 520, int height = 640) {
    auto view = std::make_unique<DAChatView>(*model, QStringLiteral("HQ01"));
    view->resize(width, height);
    view->show();
    QApplication::processEvents();
    return view;
  }
  QStringList shownTexts(const DAChatView& view) const {
    QStringList texts;
    for (DAChatBubble* bubble : view.bubbles()) texts << bubble->message().text;
    return texts;
  }
  QStringList modelTexts(qsizetype from, qsizetype to) const {
    QStringList texts;
    for (qsizetype i = from; i < to; ++i) texts << model->messages().at(i).text;
    return texts;
  }
};

TEST_F(DAChatViewsTest, AStepRowShowsItsKindStateDetailAndSummary) {
  using Tone = DAStepRow::Tone;
  const struct {
    DAStep step;
    const char* icon;
    const char* title;
    Tone tone;
    bool fold;
  } cases[] = {
      {step("sql_gen", "running", "SELECT 1"), "chevron.left.forwardslash.chevron.right",
       "生成 SQL", Tone::orange, true},
      {step("sql_gen", "done", "SELECT 1"), "chevron.left.forwardslash.chevron.right", "生成 SQL",
       Tone::green, true},
      {step("done", "error", "x"), "checkmark.circle.fill", "完成", Tone::red, false},
      {step("error", "error", "提交失败，请重试"), "xmark.circle.fill", "出错", Tone::red, false},
      // At the analysis deadline: the step left running, and the line that says it stalled.
      {step("执行查询", "stopped", "q"), "cylinder", "执行查询 · 已停止", Tone::secondary, true},
      {step("stopped", "stopped", "分析超时"), "stop.circle", "已停止", Tone::secondary, false},
      {step("自定义", "warn", "d"), "circle", "自定义", Tone::yellow, true},
      {step("", "", ""), "circle", "处理中", Tone::secondary, false},
      {step("执行查询", "Done ", "q"), "cylinder", "执行查询", Tone::secondary, true},
      {step("analysis", "running", ""), "doc.text.magnifyingglass", "分析结果", Tone::orange,
       false},
  };
  for (const auto& c : cases) {
    DAStepRow row(c.step);
    row.show();
    EXPECT_EQ(row.shownIcon(), c.icon) << c.title;
    EXPECT_EQ(row.shownTitle(), c.title) << c.title;
    EXPECT_EQ(row.shownTone(), c.tone) << c.title;
    EXPECT_EQ(row.foldButton()->isVisible(), c.fold) << c.title;
    EXPECT_EQ(row.detailShown(), !c.step.content.isEmpty()) << c.title;
  }

  // Folding hides only the detail; the summary stays; the same id keeps the fold.
  DAStep query = step("执行查询", "done", "SELECT month, SUM(amount) FROM sales", "共 2 行");
  DAStepRow row(query);
  row.show();
  row.foldButton()->click();
  EXPECT_FALSE(row.detailShown());
  const QList<QLabel*> labels = row.findChildren<QLabel*>();
  const auto visibleText = [&](const QString& text) {
    for (QLabel* label : labels)
      if (label->isVisible() && label->text() == text) return true;
    return false;
  };
  EXPECT_TRUE(visibleText("共 2 行"));
  EXPECT_FALSE(visibleText(query.content));
  query.summary = QStringLiteral("共 3 行");
  row.setStep(query);
  EXPECT_FALSE(row.isExpanded());
  EXPECT_TRUE(visibleText("共 3 行"));

  QWidget sheet;
  auto* column = new QVBoxLayout(&sheet);
  for (const DAStep& shown :
       {step("意图解析", "done", "识别为环比分析：本月 vs 上月"),
        step("sql_gen", "done", "SELECT month, SUM(amount) FROM sales GROUP BY month"),
        step("执行查询", "running", "正在查询 2 个月的销售数据", "已返回 2 行"),
        step("数据校验", "warn", "11 月有 3 天数据缺失"),
        step("error", "error", "提交失败，请重试")})
    column->addWidget(new DAStepRow(shown, &sheet));
  sheet.resize(440, 360);
  sheet.show();
  shootBoth(sheet, QStringLiteral("dataanalysis-steprows"));
}

TEST_F(DAChatViewsTest, TheListShowsTheNewestHundredAndRevealsEarlierOnesAHundredAtATime) {
  QList<DAChatMessage> stored;
  for (int i = 1; i <= 250; ++i)
    stored << (i % 2 ? question(QString("问题 %1").arg(i)) : answer(QString("回答 %1").arg(i)));
  storeMessages("da_chat_messages_v1_tenant-1", stored);
  makeModel();
  auto view = makeView();
  EXPECT_EQ(view->displayOffset(), 150);
  EXPECT_TRUE(view->sentinelShown());
  EXPECT_EQ(shownTexts(*view), modelTexts(150, 250));

  // Scrolling to the top brings the sentinel into view.
  QScrollBar* bar = view->scrollArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  bar->setValue(0);
  EXPECT_EQ(view->displayOffset(), 50);
  EXPECT_EQ(shownTexts(*view), modelTexts(50, 250));
  // Message 151 is at the top of the view after the reveal.
  ASSERT_TRUE(waitUntil([&] {
    return view->scrollArea()->verticalScrollBar()->value() ==
           view->bubbles().at(100)->geometry().top();
  }));
  view->loadEarlier();
  EXPECT_EQ(view->displayOffset(), 0);
  EXPECT_FALSE(view->sentinelShown());
  EXPECT_EQ(shownTexts(*view), modelTexts(0, 250));

  // Exactly 100 show without a sentinel; 101 hide the first.
  for (const int count : {100, 101}) {
    storeMessages("da_chat_messages_v1_tenant-1", stored.mid(0, count));
    makeModel();
    auto sized = makeView();
    EXPECT_EQ(sized->sentinelShown(), count == 101);
    EXPECT_EQ(sized->bubbles().size(), 100);
  }
}

TEST_F(DAChatViewsTest, EachAnswerStateShowsItsRowsTextAndActions) {
  DAChatMessage pending = answer({});
  pending.isLoading = true;
  DAChatMessage running = pending;
  running.id = QUuid::createUuid();
  running.steps = {step("意图解析", "done", "识别为环比分析")};
  DAChatMessage failed = answer({});
  failed.steps = {step("error", "error", "提交失败，请重试")};
  DAChatMessage plain = answer(QStringLiteral("本月销售额 128 万。"));
  DAChatMessage final = answer(QStringLiteral(
      "## 结论\n\n| 月份 | 销售额 |\n|---|---|\n| 11 月 | 114 万 |\n| 12 月 | 128 万 |\n\n"
      "环比增长 **12.3%**，主要来自 ~新品~ 徐汇店。"));
  final.steps = {step("执行查询", "done", "SELECT ...", "查到 2 个月"),
                 step("生成结论", "done", "生成结论", "")};
  storeMessages("da_chat_messages_v1_tenant-1",
                {question(QStringLiteral("本月销售额较上月差多少？")), final, question("问"),
                 failed, question("问"), plain});
  DAChatViewModel& chat = makeModel();
  QList<DAChatMessage> all = chat.messages();
  all << question("还在算") << pending;
  chat.setMessages(all);
  auto view = makeView();
  chat.setInjectedContext(
      QJsonObject{{"brand_name", "徐汇店"}, {"description", "销售总览 · 12 月"}});

  const QList<DAChatBubble*> bubbles = view->bubbles();
  ASSERT_EQ(bubbles.size(), 8);
  DAChatBubble* finalBubble = bubbles.at(1);
  EXPECT_FALSE(finalBubble->waitingShown());
  EXPECT_EQ(finalBubble->stepRows().size(), 2);
  EXPECT_TRUE(finalBubble->actionsShown());
  EXPECT_TRUE(finalBubble->answerView()->plainText().contains("128 万"));
  EXPECT_EQ(DAChatBubble::exportTitle(final), "查到 2 个月");
  DAChatBubble* failedBubble = bubbles.at(3);
  EXPECT_EQ(failedBubble->stepRows().value(0)->shownTitle(), "出错");
  EXPECT_FALSE(failedBubble->stepRows().value(0)->hasFoldButton());
  EXPECT_FALSE(failedBubble->actionsShown());
  EXPECT_FALSE(bubbles.at(5)->actionsShown());  // text without steps
  EXPECT_TRUE(bubbles.at(7)->waitingShown());
  EXPECT_EQ(view->brandBadgeText(), "徐汇店");
  EXPECT_EQ(view->contextLine(), "销售总览 · 12 月");

  // A new poll with a step: the waiting line goes, no actions yet.
  all.last() = running;
  all.last().id = pending.id;
  chat.setMessages(all);
  EXPECT_FALSE(view->bubbles().at(7)->waitingShown());
  EXPECT_EQ(view->bubbles().at(7)->stepRows().size(), 1);
  EXPECT_FALSE(view->bubbles().at(7)->actionsShown());

  // The export runs once: every export button says so and is disabled.
  fake.onAction(QStringLiteral("da_to_doc"), FakeReply::envelope(QJsonObject{}).withDelay(300ms));
  finalBubble->exportButton()->click();
  EXPECT_EQ(finalBubble->exportButton()->text(), "生成中…");
  EXPECT_FALSE(finalBubble->exportButton()->isEnabled());
  EXPECT_TRUE(finalBubble->presentationButton()->isEnabled());
  EXPECT_EQ(fake.requestsFor("da_to_doc").size(), 0);
  ASSERT_TRUE(fake.waitForAction("da_to_doc"));
  EXPECT_EQ(fake.requestsFor("da_to_doc").value(0).json().value("title"), "查到 2 个月");
  ASSERT_TRUE(waitUntil([&] { return !chat.isExportingDoc(); }));
  EXPECT_EQ(finalBubble->exportButton()->text(), "生成云文档");

  all.removeLast();
  all.removeLast();
  chat.setMessages(all);
  view->resize(560, 900);
  shootBoth(*view, QStringLiteral("dataanalysis-chat"));
}

// At the window's smallest the centre gets 659 points beside the sidebar and its divider: the
// dashboard gives way before the chat, so the chat and its send button stay in view.
TEST_F(DAChatViewsTest, AHundredPollsOfTheSameAnswerLeaveNoLayoutItemsBehind) {
  QList<DAChatMessage> stored;
  for (int i = 0; i < 25; ++i) {
    DAChatMessage reply = answer(QStringLiteral("结论 %1").arg(i));
    for (int s = 0; s < 4; ++s)
      reply.steps << step(QStringLiteral("步骤%1").arg(s), "done", QStringLiteral("内容"));
    stored << question(QStringLiteral("问题 %1").arg(i)) << reply;
  }
  storeMessages("da_chat_messages_v1_tenant-1", stored);
  DAChatViewModel& chat = makeModel();
  auto view = makeView();
  QList<DAChatMessage> all = chat.messages();
  // What each poll of a pending answer does: the whole list again, its last step moved on.
  const auto poll = [&](int n) {
    all.last().steps.last().content = QStringLiteral("内容 %1").arg(n);
    chat.setMessages(all);
    QApplication::processEvents();
  };
  for (int n = 0; n < 10; ++n) poll(n);
  const size_t before = mallinfo2().uordblks;
  for (int n = 10; n < 110; ++n) poll(n);
  const size_t after = mallinfo2().uordblks;
  // A list item is about 64 bytes with its heap header; 150 of them a poll leaked about 1 MB.
  EXPECT_LT(after > before ? after - before : 0, size_t(200 * 1024));
}

TEST_F(DAChatViewsTest, AtTheSmallestWindowTheDashboardGivesWayToTheChat) {
  makeModel();
  DataAnalysisCenterView centre(*model, *settings, new QWidget, QStringLiteral("HQ01"));
  EXPECT_LE(centre.minimumWidth(), 659);
  centre.resize(659, 560);
  centre.show();
  QApplication::processEvents();
  EXPECT_TRUE(liesInside(*centre.chat(), centre));
  EXPECT_TRUE(liesInside(*centre.chat()->sendButton(), centre));
  EXPECT_GE(centre.chat()->width(), DataAnalysisCenterView::kMinChat - 18);
  EXPECT_GE(centre.dashboard()->width(), 280);
  // With room again the dashboard keeps its own minimum.
  centre.resize(1000, 560);
  QApplication::processEvents();
  EXPECT_EQ(centre.shownDashboardWidth(), DataAnalysisCenterView::kMinDashboard);
}

// The main window's controls sit over the chat's top on the right: asked the main window's way,
// the chat's list moves below their strip (its first bubble would lie under the buttons), and
// back up when they are elsewhere; on the left it is the dashboard that moves down.
TEST_F(DAChatViewsTest, TheCentreMakesRoomForTheWindowControlsAbove) {
  makeModel();
  auto* dashboard = new QWidget;
  auto* dashboardHeader = new QWidget(dashboard);
  (new QVBoxLayout(dashboard))->addWidget(dashboardHeader);
  DataAnalysisCenterView centre(*model, *settings, dashboard, QStringLiteral("HQ01"));
  centre.resize(1000, 560);
  centre.show();
  QApplication::processEvents();
  const auto top = [&](QWidget* widget) {
    QApplication::processEvents();
    return widget->mapTo(&centre, QPoint(0, 0)).y();
  };
  QWidget* list = centre.chat()->scrollArea();
  const int listTop = top(list);
  const int headerTop = top(dashboardHeader);
  ASSERT_TRUE(
      QMetaObject::invokeMethod(&centre, "setWindowControlsInset", Q_ARG(int, 0), Q_ARG(int, 110)));
  EXPECT_EQ(top(list), listTop + DataAnalysisCenterView::windowControlsStrip);
  EXPECT_EQ(top(dashboardHeader), headerTop);
  QMetaObject::invokeMethod(&centre, "setWindowControlsInset", Q_ARG(int, 110), Q_ARG(int, 0));
  EXPECT_EQ(top(list), listTop);
  EXPECT_EQ(top(dashboardHeader), headerTop + DataAnalysisCenterView::windowControlsStrip);
  QMetaObject::invokeMethod(&centre, "setWindowControlsInset", Q_ARG(int, 0), Q_ARG(int, 0));
  EXPECT_EQ(top(list), listTop);
  EXPECT_EQ(top(dashboardHeader), headerTop);
}

TEST_F(DAChatViewsTest, TheComposerSendsWithTheBrandAndTakesTheDraft) {
  fake.onAction(QStringLiteral("da_query"), FakeReply::failure(1, "x"));
  DAChatViewModel& chat = makeModel();
  auto view = makeView();
  EXPECT_TRUE(view->emptyStateShown());
  EXPECT_EQ(view->contextLine(), "未注入页面上下文（看板加载后自动关联）");
  shootBoth(*view, QStringLiteral("dataanalysis-chat-empty"));

  view->composer()->setPlainText(QStringLiteral(" \n \t"));
  EXPECT_FALSE(view->sendButton()->isEnabled());
  QTest::keyClick(view->composer(), Qt::Key_Return);
  EXPECT_TRUE(chat.messages().isEmpty());

  // Without a text "brand_id" the default brand goes.
  const struct {
    QJsonObject context;
    const char* brand;
  } cases[] = {{QJsonObject{{"brand_id", 7}}, "HQ01"},
               {QJsonObject{{"brand_id", ""}}, "HQ01"},
               {QJsonObject{{"brand_id", "B7"}, {"description", ""}}, "B7"}};
  int sent = 0;
  for (const auto& c : cases) {
    chat.setInjectedContext(c.context);
    view->composer()->setPlainText(QStringLiteral("  各门店毛利？ \n"));
    EXPECT_TRUE(view->sendButton()->isEnabled());
    QTest::keyClick(view->composer(), Qt::Key_Return);
    EXPECT_TRUE(view->composer()->toPlainText().isEmpty());
    ASSERT_TRUE(fake.waitForAction("da_query", ++sent));
    const QJsonObject body = fake.requestsFor("da_query").value(sent - 1).json();
    EXPECT_EQ(body.value("brand_id").toString(), c.brand);
    EXPECT_EQ(body.value("question").toString(), "各门店毛利？");
    ASSERT_TRUE(waitUntil([&] { return !chat.isWaiting(); }));
  }
  EXPECT_FALSE(view->emptyStateShown());
  // An empty description still counts as present.
  EXPECT_EQ(view->contextLine(), "");

  view->composer()->setPlainText(QStringLiteral("我正在打字"));
  chat.setPendingQuestionDraft(QStringLiteral(""));
  EXPECT_EQ(view->composer()->toPlainText(), "我正在打字");
  chat.setPendingQuestionDraft(QStringLiteral("上周客流最高的门店？"));
  EXPECT_EQ(view->composer()->toPlainText(), "上周客流最高的门店？");
  EXPECT_FALSE(chat.pendingQuestionDraft().has_value());
  EXPECT_EQ(fake.requestsFor("da_query").size(), 3);
}

}  // namespace

namespace {

TEST_F(DAChatViewsTest, AStalledAnswerOffersRetryWhichAsksAgain) {
  fake.onAction(QStringLiteral("da_query"), FakeReply::envelope(QJsonObject{{"task_id", "t"}}));
  fake.on("GET", QStringLiteral("/?action=da_status"),
          FakeReply::envelope(statusData({statusStep("生成 SQL", "running", "")}, false)));
  DAChatViewModel& chat = makeModel(20, 200);
  auto view = makeView();
  view->show();
  EXPECT_FALSE(view->retryButton()->isVisible());
  chat.sendQuestion(QStringLiteral("门店毛利"), QStringLiteral("B1"), {});
  ASSERT_TRUE(waitUntil([&] { return view->retryButton()->isVisible(); }, 10s));
  EXPECT_EQ(view->retryButton()->text(), "重试");

  fake.on("GET", QStringLiteral("/?action=da_status"),
          FakeReply::envelope(statusData({statusStep("done", "done", "毛利 32%")}, true)));
  QTest::mouseClick(view->retryButton(), Qt::LeftButton);
  EXPECT_FALSE(view->retryButton()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return chat.messages().last().text == "毛利 32%"; }, 10s));
}

}  // namespace
