#include "chat/composer/ComposerTestBed.h"

#include "api/ServerlessAPIClient.h"
#include "chat/composer/SkillParamForm.h"
#include "chat/composer/SkillParamPanelView.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

namespace {

const QString kPanelOptionsPath = QStringLiteral("/client/workflow/panel-options");

QString panelGalleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  return build + QStringLiteral("/gallery");
}

SceneParam panelParam(const QString& key, const QString& control, const QString& label,
                      bool required = false) {
  SceneParam made;
  made.key = key;
  made.label = label;
  made.control = control;
  made.required = required;
  made.inSentence = false;
  return made;
}

// One parameter of every control kind the client can show, and an image slot.
ForcedSkill everyKindSkill() {
  ForcedSkill skill;
  skill.intentId = QStringLiteral("i-1");
  skill.id = QStringLiteral("scene.meeting");
  skill.name = QStringLiteral("会议纪要");
  skill.sessionId = QStringLiteral("s1");
  skill.sourceSlots = {{"board", "白板照片", true, "拍清楚白板"}};
  SceneParam tone = panelParam("tone", "enum", "语气", true);
  tone.options = {{"formal", "正式"}, {"casual", "轻松"}};
  SceneParam lang = panelParam("lang", "enum", "语言");
  lang.options = {{"zh", "中文"}, {"en", "英文"}, {"ja", "日文"},
                  {"ko", "韩文"}, {"fr", "法文"}, {"de", "德文"}};
  SceneParam topics = panelParam("topics", "multi", "议题");
  topics.options = {{"plan", "计划"}, {"risk", "风险"}, {"cost", "成本"}};
  SceneParam start = panelParam("start", "datetime", "开始");
  SceneParam remind = panelParam("remind", "time", "提醒");
  SceneParam room = panelParam("room", "enum_dynamic", "会议室");
  SceneParam count = panelParam("count", "number", "人数");
  SceneParam title = panelParam("title", "text", "标题", true);
  SceneParam minutes = panelParam("minutes", "file", "录音稿");
  minutes.accept = {".txt", "docx"};
  skill.params = {title, tone, lang, topics, start, remind, room, count, minutes};
  return skill;
}

class SkillParamPanelViewTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    form = std::make_unique<SkillParamForm>(SkillParamForm::Environment{
        .client = *client,
        .state = *state,
        .composer = *model,
        .chooseFile = [](const QString&, const QStringList&) { return std::nullopt; },
        .now = [] { return QDateTime(QDate(2026, 3, 10), QTime(15, 0)); },
    });
    panel = std::make_unique<SkillParamPanelView>(*form, ThemeManager::shared());
    panel->resize(460, 400);
  }
  void TearDown() override {
    panel.reset();
    form.reset();
    ThemeManager::shared().setThemeMode(ThemeMode::light);
    ComposerTestBed::TearDown();
  }

  QWidget* cell(const QString& key) const {
    for (QWidget* found : panel->findChildren<QWidget*>(QStringLiteral("paramCell")))
      if (found->property("paramKey").toString() == key && found->isVisibleTo(panel.get()))
        return found;
    return nullptr;
  }
  QAbstractButton* chip(const QString& key, const QString& value) const {
    QWidget* found = cell(key);
    if (!found) return nullptr;
    for (auto* b : found->findChildren<QAbstractButton*>(QStringLiteral("optionChip")))
      if (b->property("optionValue").toString() == value) return b;
    return nullptr;
  }
  QString missingLine() const {
    for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("missingLine")))
      if (label->isVisibleTo(panel.get())) return label->text();
    return {};
  }

  std::unique_ptr<SkillParamForm> form;
  std::unique_ptr<SkillParamPanelView> panel;
};

TEST_F(SkillParamPanelViewTest, EveryControlKindGetsItsControl) {
  fake.on("GET", kPanelOptionsPath, FakeReply::json(QJsonObject{{"data", QJsonObject{}}}));
  EXPECT_TRUE(panel->isHidden());
  state->setPendingForcedSkill(everyKindSkill());
  EXPECT_FALSE(panel->isHidden());
  // Every kind the client announces to the service has a cell that shows it.
  for (const QString& kind : ServerlessAPIClient::supportedParamControls) {
    bool found = false;
    for (const SceneParam& p : everyKindSkill().params) found = found || p.control == kind;
    EXPECT_TRUE(found) << kind.toStdString();
  }
  const struct {
    const char* key;
    const char* control;
  } expected[] = {{"title", "textField"},    {"tone", "enumChips"},        {"lang", "optionMenu"},
                  {"topics", "multiChips"},  {"start", "dateTimePickers"}, {"remind", "timePicker"},
                  {"room", "dynamicStatus"}, {"count", "fallbackField"},   {"minutes", "fileRow"}};
  for (const auto& e : expected) {
    QWidget* found = cell(e.key);
    ASSERT_NE(found, nullptr) << e.key;
    EXPECT_NE(found->findChild<QWidget*>(QString::fromLatin1(e.control)), nullptr) << e.key;
  }
  EXPECT_EQ(cell("room")->findChild<QLabel*>("dynamicStatusText")->text(),
            QStringLiteral("加载中…"));
  ASSERT_TRUE(
      waitUntil([&] { return form->dynamicState() == SkillParamRules::DynamicState::unavailable; },
                FakeService::kDefaultWait));
  EXPECT_EQ(cell("room")->findChild<QLabel*>("dynamicStatusText")->text(),
            QStringLiteral("暂不可选，可在对话里说"));
  EXPECT_EQ(cell("count")->findChild<QLineEdit*>()->width(), 72);
  EXPECT_EQ(cell("minutes")->findChild<QAbstractButton*>("fileChip")->toolTip(),
            QStringLiteral("支持 .txt / docx"));
  EXPECT_EQ(missingLine(), QStringLiteral("还差：白板照片、标题 等 3 项"));
}

TEST_F(SkillParamPanelViewTest, ControlsWriteTheValuesAndTheMissingLineFollows) {
  fake.on("GET", kPanelOptionsPath,
          FakeReply::json(QJsonObject{
              {"data",
               QJsonObject{{"options",
                            QJsonObject{{"room", QJsonArray{QJsonObject{
                                                     {"value", "r1"}, {"label", "一号厅"}}}}}}}}}));
  state->setPendingForcedSkill(everyKindSkill());
  ASSERT_TRUE(waitUntil([&] { return cell("room") && cell("room")->findChild<QComboBox*>(); },
                        FakeService::kDefaultWait));

  chip("tone", "casual")->click();
  EXPECT_EQ(form->values().value("tone"), QStringList{"casual"});
  chip("tone", "casual")->click();  // required: pressing the chosen chip keeps it
  EXPECT_EQ(form->values().value("tone"), QStringList{"casual"});
  chip("topics", "risk")->click();
  chip("topics", "plan")->click();
  EXPECT_EQ(form->values().value("topics"), (QStringList{"risk", "plan"}));

  QLineEdit* title = cell("title")->findChild<QLineEdit*>();
  title->setFocus();
  QTest::keyClicks(title, "Q3");
  EXPECT_EQ(form->values().value("title"), QStringList{"Q3"});
  EXPECT_EQ(missingLine(), QStringLiteral("还差：白板照片"));

  QComboBox* room = cell("room")->findChild<QComboBox*>();
  EXPECT_EQ(room->itemText(0), QStringLiteral("不指定"));
  room->setCurrentIndex(1);
  Q_EMIT room->activated(1);
  EXPECT_EQ(form->values().value("room"), QStringList{"r1"});

  cell("remind")->findChild<QTimeEdit*>()->setTime(QTime(8, 45));
  EXPECT_EQ(form->values().value("remind"), QStringList{"08:45"});
  ASSERT_NE(cell("remind")->findChild<QAbstractButton*>("dateClear"), nullptr);
  cell("remind")->findChild<QAbstractButton*>("dateClear")->click();
  EXPECT_EQ(form->values().value("remind"), QStringList());
  EXPECT_TRUE(form->values().contains("remind"));
  EXPECT_EQ(cell("remind")->findChild<QAbstractButton*>("dateClear"), nullptr);

  cell("start")->findChild<QDateEdit*>("datePicker")->setDate(QDate(2026, 3, 12));
  EXPECT_EQ(form->values().value("start"), QStringList{"2026-03-12 09:00:00"});

  // A file value shows its name; the clear button empties it.
  form->setValues([&] {
    auto values = form->values();
    values.insert("minutes", {"@attachment:纪要.docx"});
    return values;
  }());
  EXPECT_EQ(cell("minutes")->findChild<QLabel*>("fileName")->text(), QStringLiteral("纪要.docx"));
  cell("minutes")->findChild<QAbstractButton*>("fileClear")->click();
  EXPECT_EQ(form->values().value("minutes"), QStringList());

  panel->findChild<QAbstractButton*>("foldButton")->click();
  EXPECT_FALSE(model->skillPanelExpanded());
  panel->findChild<QAbstractButton*>("cancelButton")->click();
  EXPECT_EQ(state->pendingForcedSkill(), std::nullopt);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(form->values().isEmpty());  // the values outlive the cancelled skill
}

TEST_F(SkillParamPanelViewTest, RendersInBothThemes) {
  fake.on("GET", kPanelOptionsPath,
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"needsLogin", true}}}}));
  state->setPendingForcedSkill(everyKindSkill());
  form->setValues({{"tone", {"formal"}},
                   {"topics", {"plan", "cost"}},
                   {"start", {"2026-03-10 09:30:00"}},
                   {"minutes", {"@attachment:周会录音.txt"}}});
  ASSERT_TRUE(
      waitUntil([&] { return form->dynamicState() == SkillParamRules::DynamicState::needsLogin; },
                FakeService::kDefaultWait));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const QString name = mode == ThemeMode::dark ? "dark" : "light";
    ThemeManager::shared().setThemeMode(mode);
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, ThemeManager::shared().panelBackground());
    frame.setPalette(palette);
    panel->setParent(&frame);
    panel->setColumnHeight(1400);
    panel->move(12, 12);
    panel->resize(460, 10);
    QApplication::processEvents();
    panel->resize(460, panel->sizeHint().height());
    frame.resize(484, panel->height() + 24);
    frame.show();
    QApplication::processEvents();
    QImage image(frame.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    frame.render(&image);
    ASSERT_TRUE(QDir().mkpath(panelGalleryFolder()));
    ASSERT_TRUE(image.save(panelGalleryFolder() + "/skill-param-panel-" + name + ".png"));
    panel->setParent(nullptr);
  }
}

}  // namespace
