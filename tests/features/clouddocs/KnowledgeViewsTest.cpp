// The knowledge centre offscreen over the real service and the fake: the conversation's three
// states, sending, streaming, stopping and failing, the passages of the newest answer in the
// source panel (emptied at a question and at a tenant switch), the cards' expansion and links,
// and the page in light and dark.
#include "SignedInRig.h"
#include "chat/small/SSEReplyStream.h"
#include "features/clouddocs/KnowledgeCenterView.h"
#include "features/clouddocs/KnowledgeMessageRow.h"
#include "features/clouddocs/KnowledgeQAView.h"
#include "features/clouddocs/KnowledgeService.h"
#include "features/clouddocs/KnowledgeSourcePanel.h"
#include "support/ClientRig.h"
#include "support/FinishedReplies.h"
#include "support/LiesInside.h"
#include "support/OutsideMarkup.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/KitSymbolButton.h"
#include "ui/KnowledgeColors.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kPageSessions = QStringLiteral("/api/native/knowledge/sessions");
const QString kPageMessages = QStringLiteral("/api/native/knowledge/sessions/ks-9/messages");

QJsonObject passage(const QString& doc, int index, const QString& title, const QString& preview,
                    const QJsonValue& url = QJsonValue::Undefined) {
  QJsonObject chunk{{"doc_id", doc},
                    {"doc_title", title},
                    {"category", "人事制度 · 2024 版"},
                    {"chunk_index", index},
                    {"content_preview", preview}};
  if (!url.isUndefined()) chunk.insert("feishu_url", url);
  return chunk;
}

const QString kLongPreview = QStringLiteral(
    "员工入职满一年后享有 5 天带薪年假，满十年 10 天，满二十年 15 天。年假需提前三个工作日在"
    "飞书审批中提交，经直属上级批准后生效；当年未休完的年假可顺延至次年三月底。");

QJsonArray conversation() {
  return {
      QJsonObject{{"id", "q1"}, {"role", "user"}, {"content", "年假怎么算？"}, {"cursor", "01"}},
      QJsonObject{{"id", "r1"},
                  {"role", "assistant"},
                  {"content",
                   "根据《员工手册》：\n\n| 工龄 | 年假 |\n|---|---|\n| 1–10 年 | 5 天 |\n| 10–20 "
                   "年 | 10 天 |"
                   "\n\n- 需在**飞书审批**提交\n- 未休完可顺延至次年三月底"},
                  {"cursor", "02"},
                  {"retrieval_hit", 1},
                  {"source_chunks",
                   QJsonArray{passage("hr", 3, "员工手册（2024 修订版）", kLongPreview,
                                      "https://tessmar.feishu.cn/docx/hr"),
                              passage("hr", 7, "员工手册（2024 修订版）",
                                      "年假顺延截止次年 3 月 31 日。", "file:///etc/passwd"),
                              passage("faq", 1, "假期常见问题", "病假与年假不可合并使用。", "")}}},
  };
}

QStringList idsOfRows(const KnowledgeQAView* qa) {
  return qa->rowIds();
}

class KnowledgeViewsTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    signInRig(*this);
    service = std::make_unique<KnowledgeService>(*client, network, *config);
    fake.on("GET", kPageSessions,
            FakeReply::json(QJsonObject{{"data", QJsonObject{{"session_id", "ks-9"}}}}));
    fake.on("GET", kPageMessages, FakeReply::json(QJsonObject{{"data", conversation()}}));
    setTheme(false);
  }
  void TearDown() override {
    page.reset();
    setTheme(false);
  }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
  void showPage() {
    page = std::make_unique<KnowledgeCenterView>(*service, ThemeManager::shared(),
                                                 [this](const QUrl& url) { opened << url; });
    page->resize(1000, 640);
    page->show();
  }
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    // Screenshots only; time is the condition: the list scrolls back to its end on timers of
    // its own for a second after it fills.
    QTest::qWait(1200);
    EXPECT_TRUE(page->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }
  QStringList labelTexts(QWidget* root) const {
    QStringList texts;
    QApplication::processEvents();
    for (QLabel* label : root->findChildren<QLabel*>())
      if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    return texts;
  }
  QList<QString> chunkIds() const {
    QList<QString> ids;
    for (const KnowledgeSourceChunk& chunk : page->sources()->chunks()) ids << chunk.id();
    return ids;
  }
  void type(const QString& text) { page->conversation()->questionField()->setPlainText(text); }
  // The page over a session without history, once it has settled at the bottom; none when it
  // did not settle.
  KnowledgeQAView* showEmptyConversation() {
    fake.on("GET", kPageMessages, FakeReply::json(QJsonObject{{"data", QJsonArray{}}}));
    showPage();
    if (!waitUntil([&] { return service->scrollBottomSignal() == 1; })) return nullptr;
    return page->conversation();
  }

  QNetworkAccessManager network;
  std::unique_ptr<KnowledgeService> service;
  std::unique_ptr<KnowledgeCenterView> page;
  QList<QUrl> opened;
};

TEST_F(KnowledgeViewsTest, ThePageShowsTheConversationBesideThePassagesOfTheNewestAnswer) {
  showPage();
  KnowledgeQAView* qa = page->conversation();
  ASSERT_TRUE(waitUntil([&] { return chunkIds().size() == 3; }));
  EXPECT_EQ(chunkIds(), (QList<QString>{"hr_3", "hr_7", "faq_1"}));
  EXPECT_EQ(qa->area(), KnowledgeQAView::Area::list);
  EXPECT_EQ(qa->rowIds(), (QStringList{"q1", "r1"}));
  EXPECT_EQ(page->sources()->width(), 240);
  EXPECT_TRUE(qa->row("r1")->shownText().endsWith("引用 3 条来源"));
  EXPECT_FALSE(qa->row("r1")->shownText().contains("|---|")) << "the table is drawn";
  EXPECT_TRUE(labelTexts(page->sources()).contains("3 条"));

  // Only a web address makes a link; a long preview opens out and folds again.
  SourceChunkCard* first = page->sources()->card("hr_3");
  ASSERT_TRUE(first->linkButton());
  EXPECT_FALSE(page->sources()->card("hr_7")->linkButton()) << "a file address";
  EXPECT_FALSE(page->sources()->card("faq_1")->linkButton()) << "an empty address";
  first->linkButton()->click();
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://tessmar.feishu.cn/docx/hr")});
  ASSERT_TRUE(first->expandButton());
  EXPECT_FALSE(page->sources()->card("hr_7")->expandButton());
  EXPECT_NE(first->previewShown(), kLongPreview);
  first->expandButton()->click();
  EXPECT_EQ(first->expandButton()->text(), "收起");
  EXPECT_EQ(first->previewShown(), kLongPreview);
  shoot("knowledge-center-light");
  setTheme(true);
  shoot("knowledge-center-dark");
  setTheme(false);

  first->expandButton()->click();
  EXPECT_EQ(first->expandButton()->text(), "展开");

  // A tenant switch empties the panel at once.
  config->setTenantCode(QStringLiteral("tenant-b"));
  service->resetForTenantSwitch();
  EXPECT_TRUE(chunkIds().isEmpty());
  EXPECT_TRUE(labelTexts(page->sources()).contains("无引用来源"));
  EXPECT_TRUE(labelTexts(page->sources()).contains("0 条"));
}

// A preview opens out only past 80 characters, counted as the reader sees them (a Chinese
// character or an emoji is one).
TEST_F(KnowledgeViewsTest, APreviewOpensOutPastEightyCharacters) {
  const struct {
    QString preview;
    bool expandable;
  } cases[] = {
      {QString(80, QLatin1Char('a')), false},
      {QString(81, QLatin1Char('a')), true},
      {QString(80, QChar(0x5B57)), false},
      {QString(79, QChar(0x5B57)) + QStringLiteral("😀"), false},
      {QString(80, QChar(0x5B57)) + QStringLiteral("😀"), true},
  };
  for (const auto& c : cases) {
    KnowledgeSourcePanel panel(ThemeManager::shared(), [](const QUrl&) {});
    KnowledgeSourceChunk chunk;
    chunk.docId = QStringLiteral("d1");
    chunk.contentPreview = c.preview;
    panel.setChunks({chunk});
    SourceChunkCard* card = panel.card(chunk.id());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->expandButton() != nullptr, c.expandable) << c.preview.size();
  }
}

// At the window's smallest the page gets 659 points beside the sidebar and its divider; the
// conversation gives way so that the passages and the send button stay in view.
TEST_F(KnowledgeViewsTest, SourceTextsAreShownAsTextNeverAsMarkup) {
  KnowledgeSourcePanel panel(ThemeManager::shared(), [](const QUrl&) {});
  KnowledgeSourceChunk chunk;
  chunk.docId = QStringLiteral("d1");
  chunk.docTitle = OutsideMarkup::sample(QStringLiteral("标题"));
  chunk.category = OutsideMarkup::sample(QStringLiteral("分类"));
  chunk.contentPreview = OutsideMarkup::sample(QStringLiteral("正文"));
  panel.setChunks({chunk});
  panel.resize(320, 600);
  panel.show();
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(panel, &shown), QStringList());
  EXPECT_GE(shown, 2) << "the title and the category reach labels";
}

TEST_F(KnowledgeViewsTest, AtTheSmallestWindowThePanelAndTheSendButtonStayInView) {
  showPage();
  ASSERT_TRUE(waitUntil([&] { return chunkIds().size() == 3; }));
  page->resize(659, 560);
  QApplication::processEvents();
  EXPECT_TRUE(liesInside(*page->sources(), *page));
  EXPECT_TRUE(liesInside(*page->conversation()->sendButton(), *page));
  EXPECT_EQ(page->sources()->width(), 240);
}

// The main window's controls sit over the panel's top on the right: asked the main window's way,
// the panel's header moves below their strip, and back up when they are elsewhere.
TEST_F(KnowledgeViewsTest, ThePanelsHeaderMakesRoomForTheWindowControlsAbove) {
  showPage();
  ASSERT_TRUE(waitUntil([&] { return chunkIds().size() == 3; }));
  const auto titleTop = [&] {
    QApplication::processEvents();
    for (QLabel* label : page->sources()->findChildren<QLabel*>())
      if (label->text() == "引用来源") return label->mapTo(page.get(), QPoint(0, 0)).y();
    return -1;
  };
  const int top = titleTop();
  ASSERT_GE(top, 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "setWindowControlsInset", Q_ARG(int, 0),
                                        Q_ARG(int, 110)));
  EXPECT_EQ(titleTop(), top + KnowledgeCenterView::windowControlsStrip);
  QMetaObject::invokeMethod(page.get(), "setWindowControlsInset", Q_ARG(int, 0), Q_ARG(int, 0));
  EXPECT_EQ(titleTop(), top);
}

// The first passage's card starts below the panel's header, and header, gap and the ground
// beside and below the cards are one surface, so no band of the header lies over the card's top
// edge: in both themes, with the window's controls above the panel and without.
TEST_F(KnowledgeViewsTest, TheFirstPassageLiesBelowTheHeaderOnThePanelsOwnGround) {
  showPage();
  ASSERT_TRUE(waitUntil([&] { return chunkIds().size() == 3; }));
  KnowledgeSourcePanel* panel = page->sources();
  QLabel* title = nullptr;
  for (QLabel* label : panel->findChildren<QLabel*>())
    if (label->text() == "引用来源") title = label;
  ASSERT_TRUE(title);
  for (const bool dark : {false, true}) {
    setTheme(dark);
    for (const int trailingInset : {0, 110}) {
      ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "setWindowControlsInset", Q_ARG(int, 0),
                                            Q_ARG(int, trailingInset)));
      QApplication::processEvents();
      const std::string where =
          (dark ? "dark" : "light") + std::string(trailingInset ? " inset" : "");
      const QRect header(title->mapTo(panel, QPoint(0, 0)), title->size());
      SourceChunkCard* first = panel->card("hr_3");
      SourceChunkCard* last = panel->card("faq_1");
      const QRect card(first->mapTo(panel, QPoint(0, 0)), first->size());
      const QRect lastCard(last->mapTo(panel, QPoint(0, 0)), last->size());
      EXPECT_GE(card.top(), header.bottom() + 1) << where;

      const QImage shot = panel->grab().toImage();
      const qreal scale = shot.devicePixelRatio();
      const auto at = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * scale).name(); };
      const QString ground = KnowledgeColors::forDarkMode(dark).panelBackground.name();
      const struct {
        QPoint point;
        const char* name;
      } grounds[] = {
          {{4, header.center().y()}, "left of the header"},
          {{card.center().x(), card.top() - 2}, "between the header and the first card"},
          {{4, card.center().y()}, "beside the first card"},
          {{card.center().x(), lastCard.bottom() + 12}, "below the last card"},
      };
      for (const auto& g : grounds)
        EXPECT_EQ(at(g.point.x(), g.point.y()).toStdString(), ground.toStdString())
            << where << ", " << g.name;
      EXPECT_NE(at(card.center().x(), card.top() + 3), ground) << where << ", the card's top";
    }
    shoot(dark ? QStringLiteral("knowledge-sources-dark")
               : QStringLiteral("knowledge-sources-light"));
  }
  setTheme(false);
}

TEST_F(KnowledgeViewsTest, AQuestionStreamsItsAnswerAndTheStoredCopyBringsItsPassages) {
  KnowledgeQAView* qa = showEmptyConversation();
  ASSERT_TRUE(qa);
  ASSERT_TRUE(waitUntil([&] { return qa->area() == KnowledgeQAView::Area::empty; }));
  EXPECT_TRUE(labelTexts(qa).contains("向知识库提问"));

  type(QStringLiteral("  \n "));
  EXPECT_FALSE(qa->sendButton()->isEnabled());
  qa->submit();
  EXPECT_TRUE(service->messages().isEmpty());

  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kPageMessages,
          FakeReply::events({{{"type", "chunk"}, {"content", "年假"}},
                             {{"type", "chunk"}, {"content", "按工龄计算。"}},
                             {{"type", "done"}}})
              .gatedBy(gate));
  type(QStringLiteral("  年假怎么算？\n"));
  qa->sendButton()->click();
  ASSERT_EQ(service->messages().size(), 1);
  EXPECT_EQ(service->messages().at(0).content, "年假怎么算？");
  EXPECT_TRUE(qa->questionField()->toPlainText().isEmpty());
  EXPECT_EQ(qa->rowIds().constLast(), "__streaming__") << "the retrieving row";
  EXPECT_TRUE(labelTexts(qa).contains("正在检索知识库…"));

  gate->release();
  ASSERT_TRUE(waitUntil([&] { return qa->streamingText() == "年假"; }));
  // Submitting while it streams neither sends nor stops.
  type(QStringLiteral("再问一句"));
  qa->submit();
  EXPECT_TRUE(service->isStreaming());
  EXPECT_EQ(service->messages().size(), 1);

  fake.on("GET", kPageMessages, FakeReply::json(QJsonObject{{"data", conversation()}}));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return chunkIds().size() == 3; }));
  EXPECT_EQ(idsOfRows(qa), (QStringList{"q1", "r1"})) << "the stored copies replace the local ones";
  EXPECT_TRUE(qa->streamingText().isEmpty());
}

TEST_F(KnowledgeViewsTest, AStoppedAnswerKeepsItsTextAndAFailedOneSaysWhy) {
  KnowledgeQAView* qa = showEmptyConversation();
  ASSERT_TRUE(qa);

  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kPageMessages,
          FakeReply::events({{{"type", "chunk"}, {"content", "正在整理"}}, {{"type", "done"}}})
              .gatedBy(gate));
  type(QStringLiteral("报销流程？"));
  // Answers stream over a session the service keeps for them.
  EndedReplies replies(*service->findChild<QNetworkAccessManager*>());
  qa->sendOrStop();
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return qa->streamingText() == "正在整理"; }));
  qa->sendOrStop();
  EXPECT_FALSE(service->isStreaming());
  gate->open();
  ASSERT_TRUE(replies.waitFor(1));  // the rest of the stream, or its cut-off
  EXPECT_EQ(qa->streamingText(), "正在整理");
  EXPECT_EQ(service->messages().size(), 1);

  fake.on("POST", kPageMessages, FakeReply::events({{{"type", "error"}}}));
  type(QStringLiteral("再试一次"));
  qa->sendOrStop();
  ASSERT_TRUE(waitUntil([&] { return service->messages().size() == 3; }));
  EXPECT_EQ(service->messages().constLast().content, "⚠️ 未知错误");
  EXPECT_TRUE(qa->streamingText().isEmpty());

  // An answer that breaks off keeps what arrived above its error.
  ASSERT_TRUE(waitUntil([&] { return !service->isStreaming(); }));
  fake.on("POST", kPageMessages,
          FakeReply::events({{{"type", "chunk"}, {"content", "第一步"}}, {{"type", "error"}}}));
  type(QStringLiteral("然后呢？"));
  qa->sendOrStop();
  ASSERT_TRUE(waitUntil([&] { return service->messages().size() == 6; }));
  EXPECT_EQ(service->messages().at(4).content, "第一步");
  EXPECT_EQ(service->messages().at(5).content, "⚠️ 未知错误");
}

// An answer that goes silent after its table's header ends as failed within the service's
// stall limit: the header stays, the error says the reply broke off, and "重试" asks the question
// again in their place.
TEST_F(KnowledgeViewsTest, AnAnswerThatStallsKeepsItsTextAndCanBeAskedAgain) {
  service =
      std::make_unique<KnowledgeService>(*client, network, *config, std::chrono::milliseconds(300));
  KnowledgeQAView* qa = showEmptyConversation();
  ASSERT_TRUE(qa);

  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kPageMessages,
          FakeReply::events({{{"type", "chunk"}, {"content", "| 项目 | 标准 |\n"}},
                             {{"type", "chunk"}, {"content", "|---|---|\n"}},
                             {{"type", "done"}}})
              .gatedBy(gate));
  type(QStringLiteral("报销标准是多少"));
  qa->sendOrStop();
  gate->release(2);
  ASSERT_TRUE(waitUntil([&] { return !service->isStreaming() && qa->retryButton(); }));
  gate->close();
  ASSERT_EQ(service->messages().size(), 3);
  EXPECT_EQ(service->messages().at(1).content, "| 项目 | 标准 |\n|---|---|\n");
  EXPECT_EQ(service->messages().at(2).content,
            "⚠️ 回复中断，已保留收到的内容，可重试");
  EXPECT_EQ(qa->retryButton()->text(), QStringLiteral("重试"));

  fake.on("POST", kPageMessages,
          FakeReply::events(
              {{{"type", "chunk"}, {"content", "住宿每晚 500 元。"}}, {{"type", "done"}}}));
  qa->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    return !service->isStreaming() && service->messages().size() == 2 &&
           service->messages().constLast().content == QStringLiteral("住宿每晚 500 元。");
  }));
  EXPECT_EQ(service->messages().at(0).content, "报销标准是多少");
  EXPECT_FALSE(qa->retryButton());
  QList<RecordedRequest> asked;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "POST" && request.path == kPageMessages) asked << request;
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.at(1).json(), asked.at(0).json());
}

// The answer belongs to the conversation, not to the page: leaving the centre while it streams
// and coming back shows the text so far; leaving again until it stalls and coming back shows the
// notice and "重试" under that text.
TEST_F(KnowledgeViewsTest, AnAnswerInProgressAndItsStallOutliveLeavingTheCentre) {
  service =
      std::make_unique<KnowledgeService>(*client, network, *config, std::chrono::milliseconds(400));
  ASSERT_TRUE(showEmptyConversation());

  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kPageMessages,
          FakeReply::events({{{"type", "chunk"}, {"content", "结果如下\n"}},
                             {{"type", "chunk"}, {"content", "| 项目 | 标准 |\n"}},
                             {{"type", "done"}}})
              .gatedBy(gate));
  type(QStringLiteral("报销标准是多少"));
  page->conversation()->sendOrStop();
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return page->conversation()->streamingText() == "结果如下\n"; }));

  page.reset();
  showPage();
  KnowledgeQAView* qa = page->conversation();
  ASSERT_TRUE(qa->row("__streaming__")) << "the text so far, back on the page";
  EXPECT_EQ(qa->row("__streaming__")->message().content, "结果如下\n");
  EXPECT_TRUE(service->isStreaming());

  page.reset();
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !service->isStreaming(); }));
  gate->close();
  showPage();
  qa = page->conversation();
  ASSERT_EQ(service->messages().size(), 3);
  EXPECT_EQ(service->messages().at(1).content, "结果如下\n| 项目 | 标准 |\n");
  ASSERT_TRUE(qa->row(service->messages().at(2).id));
  EXPECT_EQ(qa->row(service->messages().at(2).id)->message().content,
            QStringLiteral("⚠️ ") + SSEReplyEnd::brokenOffText());
  ASSERT_TRUE(qa->retryButton());
  EXPECT_TRUE(qa->retryButton()->isVisibleTo(qa));
  for (const bool dark : {false, true}) {
    setTheme(dark);
    shoot(QStringLiteral("knowledge-stall-after-return-%1").arg(dark ? "dark" : "light"));
  }
  setTheme(false);

  fake.on("POST", kPageMessages,
          FakeReply::events(
              {{{"type", "chunk"}, {"content", "住宿每晚 500 元。"}}, {{"type", "done"}}}));
  page.reset();
  showPage();
  page->conversation()->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    return !service->isStreaming() &&
           service->messages().constLast().content == QStringLiteral("住宿每晚 500 元。");
  }));
  EXPECT_FALSE(page->conversation()->retryButton());
}

TEST_F(KnowledgeViewsTest, WhileTheNewestPageLoadsOnlyTheSpinnerShows) {
  showPage();
  KnowledgeQAView* qa = page->conversation();
  ASSERT_TRUE(waitUntil([&] { return service->messages().size() == 2; }));
  service->setIsLoadingMessages(true);
  EXPECT_EQ(qa->area(), KnowledgeQAView::Area::loading);
  service->setIsLoadingMessages(false);
  EXPECT_EQ(qa->area(), KnowledgeQAView::Area::list);
  EXPECT_FALSE(qa->allowsLoadOlder()) << "held while the list settles";
}

}  // namespace
