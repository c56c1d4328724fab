// The hall's widgets offscreen over the model and the fake service: the page with its chips,
// grid, captions and empty and error states; the card plain, hovered and locked; the detail
// card over its backdrop; the chips bar's arrows and wheel rule. With VELTO_SCREENSHOT_DIR set,
// each is saved in light and dark.
#include "SceneHallJson.h"
#include "SceneHallStateBed.h"
#include "features/scenehall/SceneCard.h"
#include "features/scenehall/SceneChip.h"
#include "features/scenehall/SceneChipsBar.h"
#include "features/scenehall/SceneDetailCard.h"
#include "features/scenehall/SceneHallView.h"
#include "support/LiesInside.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitTextField.h"
#include "ui/SceneHallColors.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include "support/OutsideMarkup.h"

#include <QAbstractButton>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

const QString kViewsCatalog = QStringLiteral("/client/scene-hall/catalog");

QJsonArray hallItems() {
  return {
      sceneJson("weekly", "周报助手", "report", {{"heat", 15320}, {"output", "Word 周报"}}),
      sceneJson("leave", "请假审批助手", "flow",
                {{"description", "填好请假类型和日期，自动生成审批单并提醒直属上级"},
                 {"heat", 842},
                 {"output", "审批单"}}),
      sceneJson("contract", "合同条款对比", "doc",
                {{"description", "上传两版合同，逐条标出差异，并提示违约金、付款节点等风险"},
                 {"heat", 0},
                 {"output", "差异报告"}}),
      sceneJson("poster", "活动海报", "design",
                {{"source", "design"},
                 {"capabilityId", "poster_design"},
                 {"icon", "photo"},
                 {"description", "一句话描述活动，生成三种风格的竖版海报"},
                 {"output", "海报图片"}}),
      sceneJson("jd", "招聘 JD 生成", "expert",
                {{"isExpert", true},
                 {"expert", "招聘专家"},
                 {"locked", true},
                 {"description", "按岗位和级别写出职位描述，附面试评估要点"}}),
      sceneJson(
          "sales", "门店销售周分析", "data",
          {{"description", "读取门店销售表，给出同比环比和异常门店"}, {"output", "分析报告"}}),
  };
}

QJsonArray viewCategories() {
  return {categoryJson("report", "报告简报", 12), categoryJson("flow", "审批考勤", 8),
          categoryJson("doc", "文档处理", 15),    categoryJson("design", "Tessmar设计", 21),
          categoryJson("expert", "专家", 6),      categoryJson("data", "数据分析", 9),
          categoryJson("feishu", "飞书协作", 5),  categoryJson("hr", "Tessmar人事", 7),
          categoryJson("media", "媒体创意", 4),   categoryJson("brand", "品牌授权", 3)};
}

class SceneHallViewsTest : public SceneHallStateBed {
 protected:
  void SetUp() override {
    SceneHallStateBed::SetUp();
    setTheme(false);
  }
  void TearDown() override {
    window.reset();
    setTheme(false);
  }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
  void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }
  // Light, then dark, with `remake` run after each switch for views that are built per theme.
  void shootBoth(const QString& name, const std::function<QWidget&()>& remake) {
    shoot(remake(), name + QStringLiteral("-light"));
    setTheme(true);
    shoot(remake(), name + QStringLiteral("-dark"));
    setTheme(false);
  }
  SceneHallView* showHall(QSize size = {1040, 720}) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* hall = new SceneHallView(*model, *use, nullptr, window.get());
    layout->addWidget(hall);
    window->resize(size);
    window->show();
    return hall;
  }
  QList<SceneChip*> chips(SceneHallView* hall) const {
    return hall->chipsBar()->findChildren<SceneChip*>();
  }
  SceneHallItem item(const QString& id, const QJsonObject& extra = {}) const {
    for (const QJsonValue& value : hallItems())
      if (value.toObject().value("id").toString() == id) {
        QJsonObject json = value.toObject();
        for (auto it = extra.begin(); it != extra.end(); ++it) json.insert(it.key(), it.value());
        return *SceneHallItem::fromJson(json);
      }
    return {};
  }

  std::unique_ptr<QWidget> window;
};

TEST_F(SceneHallViewsTest, TheHallShowsChipsCardsCaptionsAndItsEmptyAndErrorStates) {
  fake.on("GET", kViewsCatalog,
          {FakeReply::envelope(pageJson(hallItems(), viewCategories(), 6, 90)),
           FakeReply::envelope(
               pageJson({sceneJson("okr", "OKR 复盘", "report", {{"heat", 930}}),
                         sceneJson("tasks", "飞书任务拆解", "feishu", {{"heat", 1650}})},
                        {}, std::nullopt, 90))});
  SceneHallView* hall = showHall();
  ASSERT_TRUE(waitUntil([&] { return hall->cards().size() == 6; }));
  QApplication::processEvents();
  EXPECT_TRUE(hall->shownTexts().contains("全部技能"));
  EXPECT_TRUE(hall->shownTexts().contains("6/90 个 · 热度优先"));
  const QList<SceneChip*> shown = chips(hall);
  ASSERT_EQ(shown.size(), 11);
  EXPECT_EQ(shown[0]->text(), "全部");
  EXPECT_EQ(shown[0]->count(), 90);
  EXPECT_TRUE(shown[0]->isSelected());
  EXPECT_EQ(hall->cards().constFirst()->width(), SceneHallView::columnWidth(1040 - 44));
  EXPECT_TRUE(hall->chipsBar()->canScroll(SceneChipsBar::Direction::right) ||
              !hall->chipsBar()->canScroll(SceneChipsBar::Direction::left));
  // The last card asked for the next page when it came into view.
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.query.queryItemValue("cursor") == "6") return true;
    return false;
  }));
  ASSERT_TRUE(waitUntil([&] { return hall->cards().size() == 8; }));
  EXPECT_TRUE(hall->shownTexts().contains("8/90 个 · 热度优先"));
  shootBoth("scenehall-hall", [&]() -> QWidget& { return *window; });

  // A change of the search eases the listing in over 0.18 s; its results then replace the cards.
  EXPECT_DOUBLE_EQ(hall->listingOpacity(), 1.0);
  fake.on("GET", kViewsCatalog + "?q=周报",
          FakeReply::envelope(pageJson({hallItems()[0]}, {}, std::nullopt, 1)));
  // Read as the page has just rebuilt, in the same change notice.
  bool eased = false;
  const QMetaObject::Connection watch =
      QObject::connect(model.get(), &SceneHallModel::changed, window.get(), [&] {
        if (!eased) eased = hall->listingOpacity() < 0.5;
      });
  hall->searchField()->setText("周报");
  ASSERT_TRUE(waitUntil([&] { return hall->cards().size() == 1; }));
  QObject::disconnect(watch);
  EXPECT_TRUE(eased);
  ASSERT_TRUE(waitUntil([&] { return hall->listingOpacity() == 1.0; }));

  // A search that finds nothing, then a failure with its retry.
  fake.on("GET", kViewsCatalog + "?q=不存在",
          FakeReply::envelope(pageJson({}, {}, std::nullopt, 0)));
  hall->searchField()->setText("不存在");
  ASSERT_TRUE(waitUntil([&] { return hall->shownTexts().contains("没有匹配的技能，换个词试试"); }));
  fake.on("GET", kViewsCatalog + "?category=flow", FakeReply::failure(500, "busy"));
  hall->searchField()->setText("");
  chips(hall)[2]->click();
  EXPECT_EQ(model->selected(), "flow");
  ASSERT_TRUE(waitUntil([&] { return hall->shownTexts().contains("加载失败"); }));
  fake.on("GET", kViewsCatalog + "?category=flow",
          FakeReply::envelope(pageJson({hallItems()[1]}, viewCategories())));
  KitButton* retry = nullptr;
  for (KitButton* button : hall->findChildren<KitButton*>())
    if (button->text() == "重试" && button->isVisibleTo(window.get())) retry = button;
  ASSERT_NE(retry, nullptr);
  retry->click();
  ASSERT_TRUE(waitUntil([&] { return hall->shownTexts().contains("审批考勤"); }));
  EXPECT_EQ(hall->cards().size(), 1);
}

// The main window's controls sit over the header's trailing corner: asked the main window's way,
// the search field and refresh button end before that room, and take it back when it goes.
TEST_F(SceneHallViewsTest, ARepeatedCategoryKeyGivesOneChipFromItsFirstEntry) {
  fake.on("GET", kViewsCatalog,
          FakeReply::envelope(pageJson(hallItems(), {categoryJson("report", "报告简报", 12),
                                                     categoryJson("report", "重复的报告", 3),
                                                     categoryJson("flow", "审批考勤", 8)})));
  SceneHallView* hall = showHall();
  ASSERT_TRUE(waitUntil([&] { return hall->cards().size() == 6; }));
  QApplication::processEvents();
  QStringList labels;
  for (SceneChip* chip : chips(hall)) labels << chip->text();
  EXPECT_EQ(labels, (QStringList{"全部", "报告简报", "审批考勤"}));
}

TEST_F(SceneHallViewsTest, TheHeaderMakesRoomForTheWindowControls) {
  fake.on("GET", kViewsCatalog, FakeReply::envelope(pageJson(hallItems(), viewCategories())));
  SceneHallView* hall = showHall({659, 560});
  QApplication::processEvents();
  const auto rightEdge = [&](QWidget* widget) {
    QApplication::processEvents();
    return widget->mapTo(hall, QPoint(widget->width(), 0)).x();
  };
  const int refreshRight = rightEdge(hall->refreshButton());
  ASSERT_TRUE(
      QMetaObject::invokeMethod(hall, "setWindowControlsInset", Q_ARG(int, 0), Q_ARG(int, 110)));
  EXPECT_LE(rightEdge(hall->refreshButton()), hall->width() - 110);
  EXPECT_TRUE(liesInside(*hall->searchField(), *hall));
  EXPECT_LT(rightEdge(hall->searchField()), rightEdge(hall->refreshButton()));
  QMetaObject::invokeMethod(hall, "setWindowControlsInset", Q_ARG(int, 0), Q_ARG(int, 0));
  EXPECT_EQ(rightEdge(hall->refreshButton()), refreshRight);
}

TEST_F(SceneHallViewsTest, ACardShowsHeatLockAndItsUseButtonOnlyWhileHovered) {
  int uses = 0;
  int opens = 0;
  const auto makeCards = [&]() -> QWidget& {
    window = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    const QList<SceneHallCategory> categories =
        SceneHallCatalog::fromJson(pageJson({}, viewCategories())).categories;
    for (const QString& id :
         {QStringLiteral("weekly"), QStringLiteral("leave"), QStringLiteral("jd")}) {
      auto* card = new SceneCard(
          item(id), categories, nullptr, [&] { ++uses; }, [&] { ++opens; }, window.get());
      card->setFixedWidth(280);
      row->addWidget(card);
    }
    window->show();
    window->findChildren<SceneCard*>()[1]->setHovered(true);
    return *window;
  };
  shootBoth("scenehall-card", makeCards);
  const QList<SceneCard*> cards = window->findChildren<SceneCard*>();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_EQ(cards[0]->heatToolTip(), "热度 15320——按近30天用量计算");
  EXPECT_FALSE(cards[0]->useButton()->isVisible());
  EXPECT_TRUE(cards[1]->useButton()->isVisible());
  EXPECT_EQ(cards[2]->heatToolTip(), "热度 1280——按近30天用量计算");

  // The hover look eases in over 0.12 s, and out again with the button showing until it has
  // faded.
  ASSERT_TRUE(waitUntil([&] { return cards[1]->hoverProgress() == 1.0; }));
  EXPECT_DOUBLE_EQ(cards[1]->useOpacity(), 1.0);
  cards[0]->setHovered(true);
  EXPECT_TRUE(cards[0]->useButton()->isVisible());
  EXPECT_LT(cards[0]->useOpacity(), 1.0);
  ASSERT_TRUE(waitUntil([&] { return cards[0]->useOpacity() == 1.0; }));
  cards[0]->setHovered(false);
  EXPECT_TRUE(cards[0]->useButton()->isVisible());
  EXPECT_GT(cards[0]->hoverProgress(), 0.0);
  ASSERT_TRUE(waitUntil([&] { return !cards[0]->useButton()->isVisible(); }));
  EXPECT_DOUBLE_EQ(cards[0]->hoverProgress(), 0.0);

  cards[1]->useButton()->click();
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(opens, 0) << "the use button does not open the detail";
  QTest::mouseClick(cards[0], Qt::LeftButton, {}, QPoint(40, 100));
  EXPECT_EQ(opens, 1);
}

TEST_F(SceneHallViewsTest, TheDetailCardOverItsBackdrop) {
  QJsonArray items = hallItems();
  QJsonObject weekly = items[0].toObject();
  weekly.insert("params", QJsonArray());
  weekly.insert("descriptionFull",
                "把一周的工作记录、会议纪要和任务进展整理成结构清楚的周报：本周完成、关键数据、"
                "风险与求助、下周计划。可以按部门模板输出，也可以直接发到飞书群。");
  weekly.insert("inputs", QJsonArray{QJsonObject{{"label", "本周工作记录"}, {"required", true}},
                                     QJsonObject{{"label", "部门周报模板"}, {"required", false}}});
  weekly.insert("examples",
                QJsonArray{"根据这周的会议纪要写周报", "把下面的工作记录整理成周报，语气正式一些"});
  items[0] = weekly;
  fake.on("GET", kViewsCatalog, FakeReply::envelope(pageJson(items, viewCategories())));
  SceneHallView* hall = showHall({1040, 760});
  ASSERT_TRUE(waitUntil([&] { return hall->cards().size() == 6; }));

  QTest::mouseClick(hall->cards().constFirst(), Qt::LeftButton, {}, QPoint(40, 100));
  ASSERT_TRUE(waitUntil([&] { return hall->detailCard() != nullptr; }));
  SceneDetailCard* card = hall->detailCard();
  QStringList footer;
  for (KitButton* button : card->footerButtons()) footer.append(button->text());
  EXPECT_EQ(footer, QStringList({"使用 · 带进对话", "关闭"}));
  EXPECT_EQ(card->exampleButtons().size(), 2);
  EXPECT_LE(card->bodyHeight(), 760 - 72 - 160);
  shootBoth("scenehall-detail", [&]() -> QWidget& {
    model->setDetail(std::nullopt);
    model->setDetail(model->items().constFirst());
    return *window;
  });

  // An example starts the chat with that sentence.
  hall->detailCard()->exampleButtons()[1]->click();
  EXPECT_EQ(model->detail(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return state->pendingForcedSkill().has_value(); }));
  EXPECT_EQ(state->pendingForcedSkill()->handoffDraft, "把下面的工作记录整理成周报，语气正式一些");
  EXPECT_EQ(state->pendingChatDraft(), "把下面的工作记录整理成周报，语气正式一些");
  EXPECT_EQ(neighbours->agents.size(), 1);

  // A design skill's card offers both ways; a locked one only the design centre.
  const struct {
    QString id;
    QJsonObject extra;
    QStringList buttons;
  } footers[] = {
      {"poster", {{"params", QJsonArray()}}, {"去设计中心", "带进对话", "关闭"}},
      {"poster", {{"params", QJsonArray()}, {"locked", true}}, {"去设计中心", "关闭"}},
      {"jd", {{"params", QJsonArray()}}, {"使用 · 带进对话", "关闭"}},
  };
  for (const auto& c : footers) {
    model->setDetail(item(c.id, c.extra));
    ASSERT_NE(hall->detailCard(), nullptr);
    QStringList texts;
    for (KitButton* button : hall->detailCard()->footerButtons()) texts.append(button->text());
    EXPECT_EQ(texts, c.buttons);
  }
  // A click on the backdrop closes it; one on the card does not.
  QTest::mouseClick(hall->detailCard(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_NE(model->detail(), std::nullopt);
  QTest::mouseClick(hall->detailOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(model->detail(), std::nullopt);
  EXPECT_FALSE(hall->detailOverlay()->isVisible());
}

// The example prompts sit inside a button (a clickable list) or a disabled one (a single
// example); their text draws in the secondary grey it is given, not in the button text colour.
TEST_F(SceneHallViewsTest, TheDetailCardsExamplePromptsDrawInTheSecondaryGrey) {
  const struct {
    QJsonObject extra;
    QString prompt;
  } cases[] = {
      {{{"examples", QJsonArray{"根据这周的会议纪要写周报"}}}, "根据这周的会议纪要写周报"},
      {{{"example", "帮我写本周周报"}}, "帮我写本周周报"},
  };
  for (const bool dark : {false, true}) {
    setTheme(dark);
    for (const auto& c : cases) {
      QJsonObject extra = c.extra;
      extra.insert("params", QJsonArray());
      SceneDetailCard card(item("weekly", extra), {}, 600, nullptr, {});
      card.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
      QLabel* prompt = nullptr;
      for (QLabel* label : card.findChildren<QLabel*>())
        if (label->text() == c.prompt) prompt = label;
      ASSERT_NE(prompt, nullptr) << c.prompt.toStdString();
      ASSERT_TRUE(qobject_cast<QAbstractButton*>(prompt->parentWidget()));
      EXPECT_EQ(prompt->palette().color(prompt->foregroundRole()),
                SceneHallColors::current().secondaryLabel)
          << c.prompt.toStdString() << (dark ? " dark" : " light");
    }
  }
}

TEST_F(SceneHallViewsTest, CatalogueTextsAreShownAsTextNeverAsMarkup) {
  const QString markup = OutsideMarkup::sample();
  SceneHallView* hall = showHall({1040, 760});
  model->setDetail(item("weekly", {{"name", markup},
                                   {"params", QJsonArray()},
                                   {"description", markup},
                                   {"descriptionFull", markup},
                                   {"output", markup},
                                   {"inputs", QJsonArray{QJsonObject{{"label", markup}}}},
                                   {"examples", QJsonArray{markup}}}));
  ASSERT_NE(hall->detailCard(), nullptr);
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(*hall->detailCard(), &shown), QStringList());
  EXPECT_GE(shown, 3) << "the name, the description and the input reach labels";
}

TEST_F(SceneHallViewsTest, TheChipsBarsArrowsAndWheelRule) {
  window = std::make_unique<QWidget>();
  auto* bar = new SceneChipsBar(window.get());
  QList<std::pair<QString, QWidget*>> list;
  for (int i = 0; i < 12; ++i)
    list.append({QString::number(i),
                 new SceneChip(QStringLiteral("分类%1").arg(i), i, std::nullopt, i == 0)});
  bar->setChips(list, "0");
  bar->setGeometry(0, 0, 360, 34);
  window->resize(360, 34);
  window->show();
  QApplication::processEvents();
  EXPECT_TRUE(bar->canScroll(SceneChipsBar::Direction::right));
  EXPECT_FALSE(bar->canScroll(SceneChipsBar::Direction::left));
  EXPECT_TRUE(bar->arrow(SceneChipsBar::Direction::right)->isVisibleTo(window.get()));
  EXPECT_FALSE(bar->arrow(SceneChipsBar::Direction::left)->isVisibleTo(window.get()));
  EXPECT_EQ(bar->arrow(SceneChipsBar::Direction::right)->toolTip(), "向右查看更多分类");

  QWidget* viewport = bar->scrollArea()->viewport();
  const auto wheel = [&](QPoint pixel, QPoint angle) {
    QWheelEvent event(QPointF(100, 10), viewport->mapToGlobal(QPointF(100, 10)), pixel, angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
    return event.isAccepted();
  };
  // A trackpad's precise deltas are left to the row.
  wheel(QPoint(0, -30), QPoint(0, -120));
  EXPECT_EQ(bar->request(), std::nullopt);
  wheel(QPoint(), QPoint(0, -120));
  ASSERT_TRUE(bar->request().has_value());
  EXPECT_EQ(bar->request()->anchor, SceneChipsBar::Anchor::trailing);
  EXPECT_EQ(bar->request()->seq, 1);
  bar->arrow(SceneChipsBar::Direction::right)->click();
  ASSERT_TRUE(bar->request().has_value());
  EXPECT_EQ(bar->request()->seq, 2);
  EXPECT_EQ(bar->request()->anchor, SceneChipsBar::Anchor::leading);
  ASSERT_TRUE(waitUntil([&] { return bar->canScroll(SceneChipsBar::Direction::left); }));
}

TEST_F(SceneHallViewsTest, AClickOnAFadeReachesTheChipUnderIt) {
  window = std::make_unique<QWidget>();
  auto* bar = new SceneChipsBar(window.get());
  QList<std::pair<QString, QWidget*>> list;
  QList<SceneChip*> made;
  for (int i = 0; i < 12; ++i) {
    made << new SceneChip(QStringLiteral("分类%1").arg(i), i, std::nullopt, i == 0);
    list.append({QString::number(i), made.last()});
  }
  bar->setChips(list, "0");
  bar->setGeometry(0, 0, 360, 34);
  window->resize(360, 34);
  window->show();
  QApplication::processEvents();
  ASSERT_TRUE(bar->arrow(SceneChipsBar::Direction::right)->isVisibleTo(window.get()));
  // The middle of the right fade, just before the arrow.
  const QPoint inFade(360 - SceneChipsBar::fadeWidth / 2 - 28, 17);
  SceneChip* under = nullptr;
  for (SceneChip* chip : made)
    if (chip->isVisible() && chip->rect().contains(chip->mapFrom(window.get(), inFade)))
      under = chip;
  ASSERT_NE(under, nullptr);
  QWidget* hit = window->childAt(inFade);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit == under || under->isAncestorOf(hit)) << hit->metaObject()->className();
  int clicks = 0;
  QObject::connect(under, &SceneChip::clicked, [&] { ++clicks; });
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window.get(), inFade));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
