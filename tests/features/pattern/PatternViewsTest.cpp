// The pattern page offscreen against the fake service: the design column's sections, the form
// and its generate button, the profile name row, sliders and their texts, a paper change that
// redraws a shown pattern once, the tiled preview with its caption, a tenant reload, and
// screenshots in light and dark.
#include "PatternRig.h"
#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternDesignColumn.h"
#include "features/pattern/PatternFormColumn.h"
#include "features/pattern/PatternPreviewView.h"
#include "features/pattern/PatternPreviewWebView.h"
#include "support/BuildPaths.h"
#include "support/LiesInside.h"
#include "support/ScreenshotSettle.h"
#include "ui/KitButton.h"
#include "ui/KitTextField.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace PatternFixtures;

QStringList shownTexts(const QWidget* root) {
  QStringList texts;
  for (const QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root->window())) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (!label->text().isEmpty()) texts << label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      if (!button->text().isEmpty()) texts << button->text();
    }
  }
  return texts;
}

class PatternViewsTest : public testing::Test, public PatternRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startPatternRig());
    setTheme(false);
    fake.on("GET", designsPath,
            FakeReply::envelope(QJsonArray{
                design("shirt", "男士衬衫", "上衣", "修身版型，适合通勤与正式场合"),
                design("skirt", "A 字半裙", QJsonValue::Undefined, "高腰 A 字，及膝长度"),
                design("coat", "落肩大衣", "上衣", "宽松落肩，双排扣")}));
    fake.on(
        "GET", profilesPath,
        FakeReply::envelope(QJsonArray{
            QJsonObject{{"id", 1}, {"name", "我的"}, {"measurements", QJsonObject{{"chest", 920}}}},
            QJsonObject{
                {"id", 2}, {"name", "老婆的"}, {"measurements", QJsonObject{{"chest", 840}}}}}));
  }
  void TearDown() override {
    page.reset();
    setTheme(false);
  }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
  // The page in a window of its own, shown, once its first design is ready.
  void openPage() {
    page = std::make_unique<PatternCenterView>(*service, *config, ThemeManager::shared());
    page->resize(1180, 760);
    page->show();
    ASSERT_TRUE(waitUntil([&] {
      return model().schema() && !model().isLoadingDesigns() && !model().profiles().isEmpty();
    }));
    QApplication::processEvents();
  }
  PatternCenterViewModel& model() { return page->viewModel(); }
  PatternFormColumn& form() { return *page->formColumn(); }
  void type(const QString& key, const QString& text) {
    QLineEdit* edit = form().measurementField(key);
    ASSERT_NE(edit, nullptr) << key.toStdString();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // A shown pattern is shot once its page has loaded.
    PatternPreviewView* preview = page->preview();
    ASSERT_TRUE(waitUntil(
        [&] { return !preview->isShowingPattern() || preview->webView()->isDrawn(); }, 60s));
    for (const bool dark : {false, true}) {
      setTheme(dark);
      settleForScreenshot(*page);
      EXPECT_TRUE(page->grab().save(QDir(dir).filePath(
          name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
    }
    setTheme(false);
    QApplication::processEvents();
  }

  std::unique_ptr<PatternCenterView> page;
};

TEST_F(PatternViewsTest, TheDesignColumnGroupsDesignsAndPressingARowSelectsIt) {
  openPage();
  const QStringList texts = shownTexts(page->designColumn());
  for (const char* text :
       {"款式", "上衣", "2", "其他", "1", "男士衬衫", "修身版型，适合通勤与正式场合"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  EXPECT_LT(texts.indexOf("上衣"), texts.indexOf("其他"));
  const QList<QAbstractButton*> rows = page->designColumn()->rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[1]->property("designId").toString(), "coat");
  EXPECT_FALSE(page->designColumn()->spinner()->isVisible());
  EXPECT_FALSE(page->preview()->isShowingPattern());
  EXPECT_TRUE(shownTexts(page.get()).contains("填写测量值后点「生成纸样」"));
  shoot("pattern-designs");

  // Pressing the selected row again empties its measurements.
  type("chest", "88");
  page->designColumn()->rows()[0]->click();
  EXPECT_TRUE(model().measurementsCm().isEmpty());
  // The schema loads again and the form stands again with its fields.
  ASSERT_TRUE(waitUntil([&] {
    return !model().isLoadingSchema() && model().schema().has_value() &&
           form().measurementField("chest") != nullptr;
  }));
  EXPECT_TRUE(form().measurementField("chest")->text().isEmpty());
}

// At the window's smallest the page gets 659 points beside the sidebar and its divider: the form
// and the preview give way so that all three columns and the form's header buttons stay in view,
// whole.
TEST_F(PatternViewsTest, AtTheSmallestWindowEveryColumnAndHeaderButtonStaysInView) {
  openPage();
  page->resize(659, 560);
  QApplication::processEvents();
  EXPECT_LE(page->minimumSizeHint().width(), 659);
  EXPECT_TRUE(liesInside(*page->preview(), *page));
  EXPECT_LE(page->preview()->minimumSizeHint().width(), page->preview()->width())
      << "the preview's texts fit its narrow width";
  EXPECT_TRUE(liesInside(form(), *page));
  KitButton* save = form().saveProfileToggle();
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(liesInside(*save, *form().viewport()));
  EXPECT_GE(save->width(), save->sizeHint().width()) << "the whole text shows";
  shoot("pattern-narrow");
  // With room again the form has its full width back.
  page->resize(1180, 560);
  QApplication::processEvents();
  EXPECT_EQ(form().geometry().width(), PatternFormColumn::width);
}

TEST_F(PatternViewsTest, TheTopSectionsHeaderStaysPinnedWhileItsRowsScroll) {
  QJsonArray many;
  for (int i = 0; i < 12; ++i)
    many.append(design(QString("top-%1").arg(i), QString("上衣 %1").arg(i), "上衣"));
  for (int i = 0; i < 30; ++i)
    many.append(design(QString("skirt-%1").arg(i), QString("半裙 %1").arg(i), "下装"));
  fake.on("GET", designsPath, FakeReply::envelope(many));
  fake.on("GET", designsPath + "/top-0/schema", FakeReply::envelope(shirtSchema("top-0")));
  fake.on("GET", designsPath + "/top-0/standardSizes", FakeReply::envelope(sizeChart("top-0")));
  openPage();
  QScrollBar* bar = page->designColumn()->scrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(page->designColumn()->pinnedHeading(), "");
  bar->setValue(40);
  EXPECT_EQ(page->designColumn()->pinnedHeading(), "上衣");
  bar->setValue(bar->maximum());
  EXPECT_EQ(page->designColumn()->pinnedHeading(), "下装");
  bar->setValue(0);
  EXPECT_EQ(page->designColumn()->pinnedHeading(), "");
}

TEST_F(PatternViewsTest, TheGenerateButtonFollowsTheRequiredMeasurements) {
  openPage();
  const struct {
    QString chest;
    QString waist;
    bool enabled;
  } cases[] = {
      {"88", "76", true}, {"80.5", "1e2", true}, {" 80", "76", false}, {"80cm", "76", false},
      {"0", "76", false}, {"-3", "76", false},   {"", "76", false},    {"88", "", false},
  };
  for (const auto& c : cases) {
    type("chest", c.chest);
    type("waist", c.waist);
    EXPECT_EQ(form().generateButton()->isEnabled(), c.enabled)
        << c.chest.toStdString() << " / " << c.waist.toStdString();
  }
  // "88cm" stays as typed.
  type("chest", "88cm");
  EXPECT_EQ(model().measurementsCm().value("chest"), "88cm");

  // A size fills the form; a profile chip merges into it.
  ASSERT_EQ(form().sizeButtons().size(), 1);
  form().sizeButtons()[0]->click();
  EXPECT_EQ(form().measurementField("chest")->text(), "88");
  EXPECT_EQ(form().measurementField("waist")->text(), "76");
  ASSERT_EQ(form().profileChips().size(), 2);
  form().profileChips()[1]->click();
  EXPECT_EQ(form().measurementField("chest")->text(), "84");
  EXPECT_EQ(form().measurementField("waist")->text(), "76");
  EXPECT_TRUE(form().generateButton()->isEnabled());

  // While a draft runs the button reads 生成中… and is disabled.
  FakeReply slow = FakeReply::envelope(draftReply(fixture("shirt-pattern.svg")));
  slow.delay = 300ms;
  fake.on("POST", draftPath, slow);
  form().generateButton()->click();
  EXPECT_EQ(form().generateButton()->text(), "生成中…");
  EXPECT_FALSE(form().generateButton()->isEnabled());
  EXPECT_TRUE(form().draftingSpinner()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !model().isDrafting(); }));
  EXPECT_FALSE(form().draftingSpinner()->isVisible());
  EXPECT_EQ(form().generateButton()->text(), "生成纸样");
  EXPECT_TRUE(form().generateButton()->isEnabled());
  EXPECT_TRUE(page->preview()->isShowingPattern());
  EXPECT_TRUE(form().exportButton()->isEnabled());
  shoot("pattern-form");
}

TEST_F(PatternViewsTest, TheProfileRowSavesATrimmedNameAndCloses) {
  openPage();
  form().saveProfileToggle()->click();
  QApplication::processEvents();
  ASSERT_NE(form().profileNameField(), nullptr);
  EXPECT_TRUE(form().profileNameField()->text().isEmpty());
  QTest::keyClicks(form().profileNameField()->lineEdit(), "   ");
  EXPECT_FALSE(form().saveProfileButton()->isEnabled());
  // Typed as an input method commits it.
  form().profileNameField()->lineEdit()->insert(QStringLiteral("我的 "));
  EXPECT_TRUE(form().saveProfileButton()->isEnabled());
  type("chest", "90");
  fake.on("PUT", profilesPath, FakeReply::envelope(QJsonObject{{"id", 9}, {"name", "我的"}}));
  form().saveProfileButton()->click();
  ASSERT_TRUE(waitUntil([&] { return form().profileNameField() == nullptr; }));
  ASSERT_EQ(sentTo("PUT", profilesPath).size(), 1);
  EXPECT_EQ(sentTo("PUT", profilesPath)[0].json().value("name").toString(), "我的");
  // Reopened, the row starts empty.
  form().saveProfileToggle()->click();
  QApplication::processEvents();
  EXPECT_TRUE(form().profileNameField()->text().isEmpty());
}

TEST_F(PatternViewsTest, SlidersStepByTheirTypeAndShowTheirUnits) {
  QJsonObject schema = shirtSchema();
  schema.insert("options", QJsonObject{{"tunable", QJsonArray{QJsonObject{{"name", "ease"},
                                                                          {"type", "mm"},
                                                                          {"label", "胸围松量"},
                                                                          {"min", 2},
                                                                          {"max", 10},
                                                                          {"default", 4}},
                                                              QJsonObject{{"name", "pleats"},
                                                                          {"type", "count"},
                                                                          {"label", "褶数"},
                                                                          {"default", 3}},
                                                              QJsonObject{{"name", "flare"},
                                                                          {"type", "pct"},
                                                                          {"label", "摆量"},
                                                                          {"min", 120},
                                                                          {"default", 200}}}}});
  fake.on("GET", designsPath + "/shirt/schema", FakeReply::envelope(schema));
  openPage();
  QSlider* ease = form().optionSlider("ease");
  ASSERT_NE(ease, nullptr);
  EXPECT_EQ(ease->minimum(), 4);
  EXPECT_EQ(ease->maximum(), 20);
  EXPECT_EQ(ease->value(), 8);
  EXPECT_EQ(form().optionValueLabel("ease")->text(), "4mm");
  ease->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(model().optionNumbers().value("ease"), 4.5);
  EXPECT_EQ(form().optionValueLabel("ease")->text(), "4.5mm");
  QSlider* pleats = form().optionSlider("pleats");
  pleats->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(model().optionNumbers().value("pleats"), 4);
  EXPECT_EQ(form().optionValueLabel("pleats")->text(), "4");
  // A default beyond the range stays unclamped: the slider rests at its end.
  EXPECT_EQ(form().optionSlider("flare")->value(), form().optionSlider("flare")->maximum());
  EXPECT_EQ(model().optionNumbers().value("flare"), 200);
  EXPECT_EQ(form().optionValueLabel("flare")->text(), "200%");

  const auto range = [](const char* json) {
    QString error;
    return PatternFormColumn::sliderRange(
        *PatternOption::decode(QJsonDocument::fromJson(json).object(), &error));
  };
  EXPECT_EQ(range(R"({"name":"a","type":"x"})"), std::make_pair(0.0, 100.0));
  EXPECT_EQ(range(R"({"name":"a","type":"x","min":120})"), std::make_pair(120.0, 121.0));
  EXPECT_EQ(range(R"({"name":"a","type":"x","min":10,"max":5})"), std::make_pair(10.0, 11.0));
  const struct {
    double value;
    const char* type;
    QString text;
  } texts[] = {{2, "mm", "2mm"},
               {2.5, "pct", "2.5%"},
               {90, "deg", "90°"},
               {3, "count", "3"},
               {7.5, "x", "7.5"}};
  for (const auto& c : texts)
    EXPECT_EQ(PatternFormColumn::optionValueText(c.value, c.type), c.text);

  // 恢复默认 brings every default back.
  model().resetOptionDefaults();
  EXPECT_EQ(form().optionValueLabel("ease")->text(), "4mm");
}

// A wheel turn over a slider or picker the user has not clicked scrolls the form past it; once
// focused the control takes the wheel itself.
TEST_F(PatternViewsTest, TheWheelScrollsTheFormPastUnfocusedSlidersAndPickers) {
  openPage();
  page->resize(1180, 360);
  QApplication::processEvents();
  QScrollBar* bar = form().verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the form scrolls";
  QSlider* ease = form().optionSlider("ease");
  QComboBox* collar = form().optionPicker("collar");
  ASSERT_NE(ease, nullptr);
  ASSERT_NE(collar, nullptr);
  EXPECT_EQ(ease->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(collar->focusPolicy(), Qt::StrongFocus);
  const auto turn = [](QWidget* over, int notches) {
    const QPointF middle = QRectF(over->rect()).center();
    QWheelEvent event(middle, over->mapToGlobal(middle), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &event);
  };
  // Each turn goes the way that would move its control, were it not passed on.
  bar->setValue(bar->maximum() / 2);
  const int middle = bar->value();
  ASSERT_GT(middle, 0);

  const int easeAt = ease->value();
  ASSERT_LT(easeAt, ease->maximum());
  const QMap<QString, double> numbers = model().optionNumbers();
  ASSERT_FALSE(ease->hasFocus());
  turn(ease, 1);
  EXPECT_EQ(ease->value(), easeAt);
  EXPECT_EQ(model().optionNumbers(), numbers);
  EXPECT_LT(bar->value(), middle) << "the form scrolled instead";

  const int collarAt = collar->currentIndex();
  ASSERT_LT(collarAt, collar->count() - 1);
  const QMap<QString, QString> strings = model().optionStrings();
  ASSERT_FALSE(collar->hasFocus());
  const int beforeCollar = bar->value();
  turn(collar, -1);
  EXPECT_EQ(collar->currentIndex(), collarAt);
  EXPECT_EQ(model().optionStrings(), strings);
  EXPECT_GT(bar->value(), beforeCollar);

  // Focused, the slider moves (up: it rests at its minimum) and the form stays.
  page->activateWindow();
  ease->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return ease->hasFocus(); }));
  const int barAt = bar->value();
  turn(ease, 1);
  EXPECT_NE(ease->value(), easeAt);
  EXPECT_EQ(bar->value(), barAt);
}

TEST_F(PatternViewsTest, APaperChangeRedrawsAShownPatternOnceAndTheCaptionShowsTheTiling) {
  openPage();
  // Before any pattern a paper change starts nothing.
  form().paperButtons()[1]->click();
  EXPECT_EQ(model().paginate(), "A4");
  QApplication::processEvents();
  EXPECT_TRUE(sentTo("POST", draftPath).isEmpty());

  form().sizeButtons()[0]->click();
  fake.on("POST", draftPath,
          FakeReply::envelope(draftReply(fixture("shirt-pattern-a4.svg"), tiling(15, 5, 3, "A4"))));
  form().generateButton()->click();
  ASSERT_TRUE(waitUntil([&] { return model().svg().has_value() && !model().isDrafting(); }));
  EXPECT_EQ(sentTo("POST", draftPath).last().json().value("paginate").toString(), "A4");
  QLabel* caption = page->preview()->captionLabel();
  EXPECT_TRUE(caption->isVisible());
  EXPECT_EQ(caption->text(), "共 15 页（5×3，A4）— 打印后裁边拼贴");
  EXPECT_TRUE(shownTexts(page.get())
                  .contains("SVG 为 1:1 原寸，打印时选「实际大小 / 100%」即按身体尺寸出图"));
  shoot("pattern-tiled");

  // Zoomed in, then an equal reply keeps the zoom; a new pattern starts at 1.
  page->preview()->zoomIn();
  form().paperButtons()[2]->click();  // A3: one redraw
  ASSERT_TRUE(
      waitUntil([&] { return sentTo("POST", draftPath).size() == 2 && !model().isDrafting(); }));
  EXPECT_EQ(sentTo("POST", draftPath).last().json().value("paginate").toString(), "A3");
  EXPECT_DOUBLE_EQ(page->preview()->magnification(), 1.25);

  // A paper chosen while a draft runs starts nothing more.
  FakeReply slow = FakeReply::envelope(draftReply(fixture("shirt-pattern.svg")));
  slow.delay = 300ms;
  fake.on("POST", draftPath, slow);
  form().paperButtons()[0]->click();  // 无: a redraw without paper
  form().paperButtons()[3]->click();  // A0 while it runs
  ASSERT_TRUE(waitUntil([&] { return !model().isDrafting(); }));
  QApplication::processEvents();
  const QList<RecordedRequest> drafts = sentTo("POST", draftPath);
  ASSERT_EQ(drafts.size(), 3);
  EXPECT_FALSE(drafts.last().json().contains("paginate"));
  EXPECT_FALSE(caption->isVisible());
  EXPECT_DOUBLE_EQ(page->preview()->magnification(), 1.0);
}

TEST_F(PatternViewsTest, ATenantReloadEmptiesThePageAndLoadsTheNewLists) {
  openPage();
  type("chest", "88");
  fake.on("GET", designsPath, FakeReply::envelope(QJsonArray{design("skirt", "A 字半裙", {})}));
  fake.on("GET", profilesPath, FakeReply::envelope(QJsonArray{}));
  config->setTenantCode(QStringLiteral("tenant-2"));
  page->reload();
  ASSERT_TRUE(waitUntil([&] { return model().schema() && model().schema()->id == "skirt"; }));
  ASSERT_TRUE(
      waitUntil([&] { return model().profiles().isEmpty() && !model().isLoadingDesigns(); }));
  EXPECT_EQ(page->designColumn()->rows().size(), 1);
  EXPECT_TRUE(model().measurementsCm().isEmpty());
  QApplication::processEvents();
  EXPECT_TRUE(shownTexts(page.get())
                  .contains("还没有量体档案。填好测量值后点「存为档案」，下次任何款式一键复用。"));

  // A failing list shows its reason in the form column.
  fake.on("GET", designsPath, FakeReply::raw(502, "<html/>", "text/html"));
  page->reload();
  ASSERT_TRUE(waitUntil([&] { return model().errorText().has_value(); }));
  QApplication::processEvents();
  EXPECT_EQ(form().errorLabel()->text(), "加载款式失败：服务暂时不可用（HTTP 502）");
  EXPECT_TRUE(form().errorLabel()->isVisible());
}

}  // namespace
