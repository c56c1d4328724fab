#include "ComposerTestBed.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/SkillPickerView.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QToolButton>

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
  std::unique_ptr<ComposerSkills> skills;
  std::unique_ptr<ComposerModelChoice> models;
  std::unique_ptr<ComposerInputAssist> assist;
};

TEST_F(ComposerToolRowTest, SkillButtonOpensTheSheetAndAPickClosesIt) {
  fake.on("GET", QStringLiteral("/client/scene-hall/catalog"),
          FakeReply::envelope(QJsonObject{
              {"items", QJsonArray{QJsonObject{{"id", "w"},
                                               {"name", QStringLiteral("周报")},
                                               {"params", QJsonArray{}},
                                               {"example", QStringLiteral("写本周周报")}}}}}));
  QWidget host;
  ComposerToolRow row({*skills, *models, *assist, *conversations, [] { return false; }}, &host);
  host.show();
  EXPECT_FALSE(row.modelButton()->isVisible());  // no models listed yet
  conversations->setSelectableModels(
      {{"m1", QStringLiteral("模型一"), {}, false, {}, ThinkingControl::toggle}});
  EXPECT_TRUE(row.modelButton()->isVisible());
  EXPECT_EQ(row.modelButton()->text(), QStringLiteral("Auto"));

  row.skillButton()->click();
  ASSERT_NE(row.skillPicker(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return row.skillPicker()->list()->count() == 1; },
                        FakeService::kDefaultWait));
  skills->pickPickerSkill(skills->pickerItems().first());
  ASSERT_TRUE(waitUntil([&] { return row.skillPicker() == nullptr; }, FakeService::kDefaultWait));
  EXPECT_EQ(state->pendingForcedSkill()->id, QStringLiteral("w"));
  EXPECT_EQ(model->inputText(), QStringLiteral("写本周周报"));
}

}  // namespace
