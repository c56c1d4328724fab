// The presentation chat page against the fake service: a requirement chat typed and sent with
// Return streams into the page and the confirm button starts a deck on the deck generator; the
// controls follow the chat's phase; a long message is previewed while the request carries it
// whole; the cloud row of a server task; the empty state's examples; a handed-over draft.
#include "office/centre/PPTChatView.h"
#include "office/centre/PPTMessageBubble.h"
#include "office/centre/PPTThemePickerStrip.h"

#include "CentreRig.h"
#include "support/StreamGate.h"
#include "ui/KitButton.h"
#include "ui/KitSymbolButton.h"

#include <QJsonArray>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using namespace std::chrono_literals;

// Collects the rectangles `target` paints while it lives.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* target, QRect& painted) : target_(target), painted_(painted) {
    target_->installEventFilter(this);
  }
  ~PaintWatch() override { target_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_ |= static_cast<QPaintEvent*>(event)->rect();
    return false;
  }

 private:
  QWidget* target_;
  QRect& painted_;
};

class PPTChatViewTest : public CentreRig {
 protected:
  PPTChatView* makePage() {
    return show(new PPTChatView({*chat, *server, *decks, *features, theme()}));
  }
  static void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(target, key, modifiers);
  }
  static void type(PPTChatInput* input, const QString& text) {
    input->setFocus();
    input->moveCursor(QTextCursor::End);
    input->insertPlainText(text);
  }
  // The text of every row, in order.
  static QStringList rowTexts(const PPTChatView& page) {
    QStringList texts;
    for (PPTMessageBubble* bubble : page.bubbles()) texts << bubble->shownText();
    return texts;
  }
};

TEST_F(PPTChatViewTest, ARequirementChatSentWithReturnStreamsInAndTheConfirmButtonStartsTheDeck) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEvents,
          FakeReply::stream({centreEvent({{"type", "chunk"}, {"content", "好的，"}}),
                             centreEvent({{"type", "chunk"}, {"content", "受众是谁？"}})})
              .gatedBy(gate));
  PPTChatView* page = makePage();
  EXPECT_TRUE(page->showsEmptyState());
  EXPECT_EQ(page->input()->placeholderText(), "描述主题和需求...");
  EXPECT_TRUE(page->themeStrip()->isVisible());
  EXPECT_FALSE(page->confirmButton()->isVisible());
  EXPECT_FALSE(page->sendButton()->isEnabled());

  // Shift-Return breaks the line; blanks alone cannot send, so Return breaks the line too. Line
  // breaks are blanks as well: neither Return nor the send button sends them as an empty turn.
  type(page->input(), "  ");
  EXPECT_FALSE(page->sendButton()->isEnabled());
  press(page->input(), Qt::Key_Return);
  EXPECT_EQ(page->input()->toPlainText(), "  \n");
  EXPECT_FALSE(page->sendButton()->isEnabled());
  press(page->input(), Qt::Key_Return);
  page->send();
  EXPECT_TRUE(chat->messages().isEmpty());
  chat->sendMessage(QStringLiteral("\n \n"));
  EXPECT_TRUE(chat->messages().isEmpty()) << "the service refuses one too";
  EXPECT_TRUE(requestsTo("POST", kEvents).isEmpty());
  page->input()->clear();
  type(page->input(), QStringLiteral("季度汇报"));
  press(page->input(), Qt::Key_Return, Qt::ShiftModifier);
  type(page->input(), QStringLiteral("给管理层看"));
  EXPECT_TRUE(page->sendButton()->isEnabled());
  EXPECT_TRUE(requestsTo("POST", kEvents).isEmpty());

  press(page->input(), Qt::Key_Return);
  EXPECT_EQ(page->input()->toPlainText(), "");
  ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", kEvents).size() == 1; }));
  EXPECT_EQ(requestsTo("POST", kEvents).first().json().value("messages").toArray().first()
                .toObject().value("content").toString(),
            "季度汇报\n给管理层看");
  // While the reply is written: the stop icon works with an empty input, the planning controls
  // go, "新建" is off and Return breaks the line.
  EXPECT_FALSE(page->showsEmptyState());
  EXPECT_EQ(page->input()->placeholderText(), "AI 正在回复...");
  EXPECT_TRUE(page->sendButton()->isEnabled());
  EXPECT_EQ(page->sendButton()->look().symbol, "stop.circle.fill");
  EXPECT_FALSE(page->newChatButton()->isEnabled());
  EXPECT_FALSE(page->themeStrip()->isVisible());
  type(page->input(), "x");
  press(page->input(), Qt::Key_Return);
  EXPECT_EQ(page->input()->toPlainText(), "x\n");
  page->input()->clear();

  gate->release();
  ASSERT_TRUE(waitUntil([&] { return rowTexts(*page).value(1) == "好的，"; }));
  // The new hint is drawn, not only set: the whole editor is painted again once it changes.
  QRect painted;
  PaintWatch watch(page->input()->viewport(), painted);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return chat->phase() == PPTPhase::planning; }));
  EXPECT_EQ(page->input()->placeholderText(), "描述主题和需求...");
  EXPECT_TRUE(waitUntil([&] { return painted.contains(page->input()->viewport()->rect()); }));
  EXPECT_EQ(rowTexts(*page), (QStringList{"季度汇报\n给管理层看", "好的，受众是谁？"}));
  // The list followed the reply to its end.
  QScrollBar* bar = page->messageScroll()->verticalScrollBar();
  EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
  EXPECT_TRUE(page->confirmButton()->isVisible());
  EXPECT_TRUE(page->themeStrip()->isVisible());
  EXPECT_EQ(page->sendButton()->look().symbol, "arrow.up.circle.fill");

  page->confirmButton()->click();
  EXPECT_TRUE(decks->isGenerating());
  EXPECT_EQ(decks->currentSessionId(), chat->currentSessionId());
  EXPECT_TRUE(chat->isSwissActive());
  EXPECT_FALSE(page->confirmButton()->isVisible());
  EXPECT_FALSE(page->themeStrip()->isVisible());
  EXPECT_EQ(page->input()->placeholderText(), "对话修改全局风格；输入【重新生成】可重做...");
}

// A new turn adds the rows of its messages; the rows of earlier ones stay as they are.
TEST_F(PPTChatViewTest, ANewTurnKeepsTheRowsOfEarlierMessages) {
  fake.on("POST", kEvents, FakeReply::stream({centreEvent({{"type", "chunk"}, {"content", "收到"}})}));
  PPTChatView* page = makePage();
  const auto turn = [&](const QString& text) {
    page->input()->setPlainText(text);
    press(page->input(), Qt::Key_Return);
    return waitUntil([&] { return chat->phase() == PPTPhase::planning; });
  };
  ASSERT_TRUE(turn(QStringLiteral("季度汇报")));
  ASSERT_EQ(page->bubbles().size(), 2);
  const QList<QPointer<PPTMessageBubble>> earlier{page->bubbles().at(0), page->bubbles().at(1)};
  ASSERT_TRUE(turn(QStringLiteral("给管理层看")));
  ASSERT_EQ(page->bubbles().size(), 4);
  EXPECT_EQ(page->bubbles().at(0), earlier.at(0).data());
  EXPECT_EQ(page->bubbles().at(1), earlier.at(1).data());
  EXPECT_EQ(rowTexts(*page), (QStringList{"季度汇报", "收到", "给管理层看", "收到"}));
}

TEST_F(PPTChatViewTest, ALongMessageIsPreviewedWhileTheRequestCarriesAllOfIt) {
  fake.on("POST", kEvents, FakeReply::stream({centreEvent({{"type", "chunk"}, {"content", "收到"}})}));
  PPTChatView* page = makePage();
  const QString text = QString(4001, QChar(u'字'));
  page->input()->setPlainText(text);
  page->sendButton()->click();
  ASSERT_TRUE(waitUntil([&] { return chat->phase() == PPTPhase::planning; }));
  ASSERT_EQ(page->bubbles().size(), 2);
  EXPECT_EQ(page->bubbles().first()->shownText(),
            QString(4000, QChar(u'字')) +
                "\n\n…（内容较长，此处仅预览前 4000 字，完整 4001 字已随请求发送）");
  EXPECT_EQ(requestsTo("POST", kEvents).first().json().value("messages").toArray().first()
                .toObject().value("content").toString(),
            text);
}

TEST_F(PPTChatViewTest, TheCloudRowShowsTheQueueAPercentThatNeverFallsAndAWorkingStop) {
  storeFlags({{"office_ppt_server_gen", true}});
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kTasks, FakeReply::json(QJsonObject{{"ok", true}, {"task_id", "t-1"}}));
  fake.on("GET", kTasks, FakeReply::json(QJsonObject{{"ok", true}, {"tasks", QJsonArray{}}}));
  fake.on("POST", kTasks + "/t-1/cancel", FakeReply::json(QJsonObject{{"ok", true}}));
  fake.on("GET", kTasks + "/t-1/events",
          FakeReply::stream({centreEvent({{"type", "state"},
                                          {"task", QJsonObject{{"task_id", "t-1"},
                                                               {"status", "queued"},
                                                               {"title", "季度汇报"}}}}),
                             centreEvent({{"type", "queue"}, {"position", 3}}),
                             centreEvent({{"type", "queue"}, {"position", QJsonValue()}}),
                             centreEvent({{"type", "progress"}, {"msg", "写大纲"}, {"pct", 45}}),
                             centreEvent({{"type", "progress"}, {"msg", "排版"}, {"pct", 30}}),
                             centreEvent({{"type", "progress"}, {"msg", "配图"}, {"pct", 60}})})
              .gatedBy(gate));
  PPTChatView* page = makePage();
  EXPECT_FALSE(page->cloudRegion()->isVisible());
  // Showing the page with the flag on asks for the task list.
  ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", kTasks).size() == 1; }));

  chat->sendMessage(QStringLiteral("开始生成 季度汇报"));
  ASSERT_TRUE(waitUntil([&] { return page->cloudRegion()->isVisible(); }));
  gate->release(2);
  ASSERT_TRUE(waitUntil([&] { return page->cloudStatusText() == "排队中，前面还有 3 个"; }));
  EXPECT_EQ(page->cloudPercentText(), "");
  EXPECT_EQ(page->cloudProgress()->maximum(), 0);  // indeterminate while queued
  ASSERT_TRUE(waitUntil([&] { return page->cloudStopButton()->isVisible(); }));

  QStringList percents;
  gate->release();
  for (const char* expected : {"写大纲", "排版", "配图"}) {
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return page->cloudStatusText() == expected; })) << expected;
    percents << page->cloudPercentText();
  }
  EXPECT_EQ(percents, (QStringList{"45%", "45%", "60%"}));
  EXPECT_EQ(page->cloudProgress()->value(), 60);

  page->cloudStopButton()->click();
  EXPECT_FALSE(page->cloudRegion()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", kTasks + "/t-1/cancel").size() == 1; }));
  gate->open();
}

TEST_F(PPTChatViewTest, TheBannerAndTheErrorLineFollowTheirServicesAndAnswerTheirButtons) {
  PPTChatView* page = makePage();
  EXPECT_FALSE(page->resumeRegion()->isVisible());
  decks->setResumableInfo(QStringLiteral("《季度汇报》已完成 3/8 页"));
  decks->setHasResumableGeneration(true);
  EXPECT_TRUE(page->resumeRegion()->isVisible());
  chat->setIsSwissActive(true);
  EXPECT_FALSE(page->resumeRegion()->isVisible());
  chat->setIsSwissActive(false);
  QAbstractButton* discard = nullptr;
  for (auto* button : page->resumeRegion()->findChildren<KitButton*>())
    if (button->text() == "放弃") discard = button;
  ASSERT_TRUE(discard);
  discard->click();
  ASSERT_TRUE(waitUntil([&] { return !page->resumeRegion()->isVisible(); }));

  server->setLastError(QStringLiteral("上传失败：网络不通"));
  EXPECT_TRUE(page->errorRegion()->isVisible());
  page->errorRegion()->findChild<KitSymbolButton*>()->click();
  EXPECT_EQ(server->lastError(), "");
  EXPECT_FALSE(page->errorRegion()->isVisible());

  // A reply that broke off offers to be asked for again.
  chat->setErrorMessage(SSEReplyEnd::brokenOffText());
  chat->setCanRetryReply(true);
  EXPECT_TRUE(page->errorRegion()->isVisible());
  QAbstractButton* retry = nullptr;
  for (auto* button : page->errorRegion()->findChildren<KitButton*>())
    if (button->text() == "重试") retry = button;
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isVisible());
  bool said = false;
  for (const QLabel* label : page->errorRegion()->findChildren<QLabel*>())
    said = said || label->text() == SSEReplyEnd::brokenOffText();
  EXPECT_TRUE(said);
  page->errorRegion()->findChild<KitSymbolButton*>()->click();
  EXPECT_FALSE(chat->canRetryReply());
  EXPECT_FALSE(page->errorRegion()->isVisible());
}

TEST_F(PPTChatViewTest, ExamplesReplaceTheInputAndADraftIsTakenOnce) {
  chat->setPendingInputDraft(QStringLiteral("把这份分析做成 PPT"));
  PPTChatView* page = makePage();
  EXPECT_EQ(page->input()->toPlainText(), "把这份分析做成 PPT");
  ASSERT_TRUE(waitUntil([&] { return !chat->pendingInputDraft().has_value(); }));

  ASSERT_EQ(page->exampleButtons().size(), 4);
  page->exampleButtons().at(1)->click();
  EXPECT_EQ(page->input()->toPlainText(), "新产品发布会");
  EXPECT_TRUE(fake.requests().isEmpty() || requestsTo("POST", kEvents).isEmpty());
  page->input()->clear();
  window->resize(560, 720);
  shootBoth(*window, QStringLiteral("office-centre-empty"));

  // A draft that arrives later replaces what was typed; an empty one changes nothing.
  page->input()->setPlainText(QStringLiteral("随手写的"));
  chat->setPendingInputDraft(QString());
  EXPECT_EQ(page->input()->toPlainText(), "随手写的");
  chat->setPendingInputDraft(QStringLiteral("年度总结"));
  EXPECT_EQ(page->input()->toPlainText(), "年度总结");
}

TEST_F(PPTChatViewTest, TheThemeStripSelectsByKeyAndTheNextGenerationTakesItsEngine) {
  PPTChatView* page = makePage();
  const QList<PPTThemeChip*> chips = page->themeStrip()->chips();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_TRUE(chips.at(0)->isSelected());
  EXPECT_EQ(chips.at(0)->rimWidth(), 2);
  EXPECT_FALSE(chips.at(1)->isSelected());
  chips.at(1)->click();
  EXPECT_EQ(chat->selectedTheme().key, "tolva_engine");
  EXPECT_TRUE(chips.at(1)->isSelected());
  EXPECT_FALSE(chips.at(0)->isSelected());
  chips.at(1)->click();
  EXPECT_TRUE(chips.at(1)->isSelected());
  chat->resetSession();
  EXPECT_TRUE(chips.at(0)->isSelected());
  EXPECT_EQ(chips.at(2)->accentBarColor(), QColor(0xb3, 0x41, 0x2c));

  // The selected chip's wider rim leaves its 3-point accent bar whole: a column through the
  // swatch's middle meets the bar's colour 3 rows running, just above the rim.
  PPTThemeChip* selected = chips.at(0);
  const QImage drawn = selected->grab().toImage();
  const int x = drawn.width() / 2;
  int barRows = 0;
  for (int y = 0; y < drawn.height(); ++y)
    barRows += drawn.pixelColor(x, y) == selected->accentBarColor() ? 1 : 0;
  EXPECT_EQ(barRows, 3);
}

}  // namespace
