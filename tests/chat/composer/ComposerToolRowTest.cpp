#include "ComposerTestBed.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/ModelPickerView.h"
#include "chat/composer/SkillPickerView.h"
#include "chat/engine/EngineDriver.h"
#include "ui/KitPopover.h"
#include "ui/ThemeManager.h"

#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class ComposerToolRowTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    config->setTenantCode(QStringLiteral("tenant-1"));
    skills = std::make_unique<ComposerSkills>(
        ComposerSkills::Environment{*client, *state, *engine, *conversations, *model});
    models = std::make_unique<ComposerModelChoice>(ComposerModelChoice::Environment{
        *engine, *conversations, [] { return false; }, [] { return std::nullopt; }});
    assist = std::make_unique<ComposerInputAssist>(
        ComposerInputAssist::Environment{*client, *state, *engine, *model});
  }
  void TearDown() override {
    assist.reset();
    models.reset();
    skills.reset();
    ComposerTestBed::TearDown();
  }
  ComposerToolRow::Parts parts() {
    return {*model,
            *skills,
            *models,
            *assist,
            *conversations,
            *engine,
            *state,
            ThemeManager::shared(),
            [] { return false; }};
  }
  std::unique_ptr<ComposerSkills> skills;
  std::unique_ptr<ComposerModelChoice> models;
  std::unique_ptr<ComposerInputAssist> assist;
};

TEST_F(ComposerToolRowTest, TheMenusSkillRowOpensTheSheetAndAPickClosesIt) {
  fake.on("GET", QStringLiteral("/client/scene-hall/catalog"),
          FakeReply::envelope(QJsonObject{
              {"items", QJsonArray{QJsonObject{{"id", "w"},
                                               {"name", QStringLiteral("周报")},
                                               {"params", QJsonArray{}},
                                               {"example", QStringLiteral("写本周周报")}}}}}));
  QWidget host;
  ComposerToolRow row(parts(), &host);
  host.show();
  EXPECT_FALSE(row.modelButton()->isVisible());  // no models listed yet
  EXPECT_FALSE(row.voiceButton()->isVisible());  // until voice mode is wired
  conversations->setSelectableModels(
      {{"m1", QStringLiteral("模型一"), {}, false, {}, ThinkingControl::toggle}});
  EXPECT_TRUE(row.modelButton()->isVisible());
  EXPECT_EQ(row.modelButton()->text(), QStringLiteral("Auto"));

  row.attachmentButton()->click();
  ASSERT_NE(row.attachmentMenu(), nullptr);
  auto* skillRow = row.attachmentMenu()->findChild<QToolButton*>(QStringLiteral("引用技能"));
  ASSERT_NE(skillRow, nullptr);
  skillRow->click();
  ASSERT_TRUE(waitUntil([&] { return row.skillPicker() != nullptr; }, FakeService::kDefaultWait));
  EXPECT_EQ(row.attachmentMenu(), nullptr);
  QWidget* sheet = row.skillPicker()->window();
  EXPECT_EQ(sheet->size(), QSize(380, 460));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  ASSERT_TRUE(waitUntil([&] { return row.skillPicker()->list()->count() == 1; },
                        FakeService::kDefaultWait));
  skills->pickPickerSkill(skills->pickerItems().first());
  ASSERT_TRUE(waitUntil([&] { return row.skillPicker() == nullptr; }, FakeService::kDefaultWait));
  EXPECT_EQ(state->pendingForcedSkill()->id, QStringLiteral("w"));
  EXPECT_EQ(model->inputText(), QStringLiteral("写本周周报"));
}

TEST_F(ComposerToolRowTest, TheLastControlFollowsTheSendRule) {
  using ComposerChrome::SendControl;
  QWidget host;
  ComposerToolRow row(parts(), &host);
  int entered = 0;
  row.setVoiceModeAction([&] { ++entered; });
  bool pageUnsupported = false;
  row.setPageUnsupported([&] { return pageUnsupported; });
  host.show();

  ForcedSkill skill;
  skill.id = QStringLiteral("s");
  skill.paramsLead = QStringLiteral("按以下要求：");
  SceneParam style;
  style.key = QStringLiteral("style");
  style.label = QStringLiteral("风格");
  skill.params = {style};
  MessageAttachment image;
  image.image.id = QStringLiteral("img");
  image.image.mimeType = QStringLiteral("image/png");

  const struct {
    const char* name;
    std::function<void()> arrange;
    SendControl control;
  } cases[] = {
      {"empty", [] {}, SendControl::inert},
      {"white space only", [&] { model->setInputText(QStringLiteral("  \n")); },
       SendControl::inert},
      {"text", [&] { model->setInputText(QStringLiteral("你好")); }, SendControl::send},
      {"one image, no text", [&] { model->setPendingAttachments({image}); }, SendControl::send},
      {"skill values fill an empty input",
       [&] {
         state->setPendingForcedSkill(skill);
         model->skillParamValues = {{QStringLiteral("style"), {QStringLiteral("简约")}}};
         row.refresh();
       },
       SendControl::send},
      {"skill that needs typed text",
       [&] {
         ForcedSkill required = skill;
         required.promptRequired = true;
         state->setPendingForcedSkill(required);
         model->skillParamValues = {{QStringLiteral("style"), {QStringLiteral("简约")}}};
         row.refresh();
       },
       SendControl::inert},
      {"page that cannot be operated",
       [&] {
         pageUnsupported = true;
         model->setInputText(QStringLiteral("你好"));
       },
       SendControl::inert},
      {"turn running", [&] { EngineDriver::shown(*engine).setIsPending(true); }, SendControl::stop},
  };
  for (const auto& c : cases) {
    model->setInputText(QString());
    model->setPendingAttachments({});
    model->skillParamValues.clear();
    state->setPendingForcedSkill(std::nullopt);
    pageUnsupported = false;
    EngineDriver::shown(*engine).setIsPending(false);
    c.arrange();
    row.refresh();
    EXPECT_EQ(row.sendControl(), c.control) << c.name;
    EXPECT_EQ(row.sendButton()->isEnabled(), c.control != SendControl::inert) << c.name;
  }

  // While the turn runs: the stop button; attachments, voice and input assist wait.
  model->setInputText(QStringLiteral("再写点"));
  EngineDriver::shown(*engine).setIsPending(true);
  EXPECT_EQ(row.sendButton()->accessibleName(), QStringLiteral("停止生成"));
  EXPECT_FALSE(row.attachmentButton()->isEnabled());
  EXPECT_FALSE(row.voiceButton()->isEnabled());
  EXPECT_FALSE(row.assistButton()->isEnabled());
  row.attachmentButton()->click();
  EXPECT_EQ(row.attachmentMenu(), nullptr);
  EngineDriver::shown(*engine).setIsPending(false);
  EXPECT_TRUE(row.assistButton()->isEnabled());
  EXPECT_EQ(row.sendButton()->accessibleName(), QStringLiteral("发送消息"));
  row.voiceButton()->click();
  EXPECT_EQ(entered, 1);
}

// The composer stands at the window's foot: the model picker opens as the kit's popover inside
// the window, above its button, and the keys alone move through its rows, pick and dismiss.
TEST_F(ComposerToolRowTest, TheModelPickerOpensAboveItsButtonAndTakesTheKeys) {
  conversations->setSelectableModels(
      {{"m1", QStringLiteral("模型一"), {}, false, {}, ThinkingControl::toggle},
       {"m2", QStringLiteral("模型二"), {}, false, {}, ThinkingControl::toggle}});
  QWidget window;
  window.resize(640, 420);
  auto* column = new QVBoxLayout(&window);
  column->addStretch(1);
  auto* row = new ComposerToolRow(parts(), &window);
  column->addWidget(row);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QAbstractButton* button = row->modelButton();
  button->click();
  KitPopover* picker = row->modelPicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->isOpen());
  EXPECT_EQ(picker->window(), &window) << "a panel of the window, not a window of its own";
  const QRect panel = picker->panelGeometry();
  const QRect anchor(button->mapTo(&window, QPoint()), button->size());
  EXPECT_TRUE(window.rect().contains(panel));
  EXPECT_TRUE(picker->opensUpward());
  EXPECT_LT(panel.bottom(), anchor.top());

  auto* view = qobject_cast<ModelPickerView*>(picker->content());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), view->list()) << "the keys go to the rows at once";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // "Auto" -> 模型一
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // -> 模型二
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);    // back to 模型一
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(models->pendingModelSelection, QStringLiteral("m1"));
  EXPECT_EQ(button->text(), QStringLiteral("模型一"));
  ASSERT_TRUE(waitUntil([&] { return row->modelPicker() == nullptr; }));
  EXPECT_TRUE(button->hasFocus()) << "focus returns to the button";

  // Escape leaves without a pick.
  button->click();
  ASSERT_NE(row->modelPicker(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return row->modelPicker() == nullptr; }));
  EXPECT_EQ(models->pendingModelSelection, QStringLiteral("m1"));

  // The attachment menu follows the same placement.
  row->attachmentButton()->click();
  ASSERT_NE(row->attachmentMenu(), nullptr);
  EXPECT_EQ(row->attachmentMenu()->window(), &window);
  EXPECT_TRUE(row->attachmentMenu()->opensUpward());
  EXPECT_TRUE(window.rect().contains(row->attachmentMenu()->panelGeometry()));
}

// In either theme the picker's rows take the theme's roles, also when the theme changes while it
// is open; with VELTO_SCREENSHOT_DIR set the composer's foot is drawn with the picker open.
TEST_F(ComposerToolRowTest, TheModelPickerTakesItsColoursFromTheTheme) {
  conversations->setSelectableModels(
      {{"glm-4.5",
        QStringLiteral("GLM 4.5"),
        QStringLiteral("价格低"),
        false,
        {},
        ThinkingControl::toggle},
       {"deepseek-v3", QStringLiteral("DeepSeek V3"), {}, false, {}, ThinkingControl::toggle}});
  ThemeManager& theme = ThemeManager::shared();
  QWidget window;
  window.resize(560, 420);
  auto* column = new QVBoxLayout(&window);
  column->addStretch(1);
  auto* row = new ComposerToolRow(parts(), &window);
  column->addWidget(row);
  window.show();
  row->modelButton()->click();
  ASSERT_NE(row->modelPicker(), nullptr);
  auto* view = qobject_cast<ModelPickerView*>(row->modelPicker()->content());
  ASSERT_NE(view, nullptr);
  for (const auto& [mode, name] :
       {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
    theme.setThemeMode(mode);
    QCoreApplication::processEvents();
    const Theme& roles = theme.currentTheme();
    for (QListWidget* rows : {view->list(), view->vendorList()}) {
      const QPalette& colours = rows->palette();
      EXPECT_EQ(colours.color(QPalette::Highlight), roles.selectionFill) << name;
      EXPECT_EQ(colours.color(QPalette::Text), roles.label) << name;
      EXPECT_EQ(colours.color(QPalette::HighlightedText), roles.label) << name;
    }
    if (const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !folder.isEmpty()) {
      QDir().mkpath(folder);
      QPixmap picture(window.size() * 2);
      picture.setDevicePixelRatio(2);
      picture.fill(theme.panelBackground());
      window.render(&picture);
      picture.save(folder + QStringLiteral("/composer-model-picker-open-") + name + ".png");
    }
  }
  theme.setThemeMode(ThemeMode::light);
}

TEST_F(ComposerToolRowTest, TheAttachmentMenuTakesAnotherAreasContent) {
  QWidget host;
  ComposerToolRow row(parts(), &host);
  int built = 0;
  std::function<void()> closeMenu;
  row.setAttachmentMenuContent([&](const std::function<void()>& close) {
    ++built;
    closeMenu = close;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OtherPage"));
    return page;
  });
  host.show();
  row.attachmentButton()->click();
  ASSERT_NE(row.attachmentMenu(), nullptr);
  EXPECT_NE(row.attachmentMenu()->findChild<QWidget*>(QStringLiteral("OtherPage")), nullptr);
  EXPECT_EQ(row.attachmentMenu()->panelGeometry().width(), 284);
  closeMenu();
  ASSERT_TRUE(waitUntil([&] { return row.attachmentMenu() == nullptr; }));
  row.attachmentButton()->click();  // built afresh on every opening
  EXPECT_EQ(built, 2);
}

}  // namespace
