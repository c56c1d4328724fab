#include "ComposerTestBed.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/SkillPickerView.h"
#include "support/StreamGate.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString catalogPath = QStringLiteral("/client/scene-hall/catalog");
const QString expertPath = QStringLiteral("/client/scene-hall/expert-skills");
const QString detailPath = QStringLiteral("/client/scene-hall/skill");

QJsonObject skillCard(const QString& id, const QString& name, int usage = 0) {
  return QJsonObject{{"id", id}, {"name", name}, {"usage", usage}};
}

QStringList skillIds(const QList<SceneHallItem>& items) {
  QStringList out;
  for (const SceneHallItem& item : items) out.append(item.id);
  return out;
}

class ComposerSkillsTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    config->setTenantCode(QStringLiteral("tenant-1"));
    skills = std::make_unique<ComposerSkills>(
        ComposerSkills::Environment{*client, *state, *engine, *conversations, *model});
    fake.on("GET", detailPath, [](const RecordedRequest& request) {
      const QString id = request.query.queryItemValue("id");
      QJsonObject full =
          skillCard(id, id == "ask" ? QStringLiteral("提问") : QStringLiteral("详情"));
      full.insert("params", QJsonArray{});
      full.insert("example", id == "ask" ? QStringLiteral("帮我写周报") : QString());
      full.insert("locked", id == "locked");
      full.insert("expert", id == "locked" ? QStringLiteral("财务专家") : QString());
      return FakeReply::envelope(full);
    });
  }
  void TearDown() override {
    skills.reset();
    ComposerTestBed::TearDown();
  }
  void type(const QString& text) {
    model->setInputText(text);
    skills->updateSlashSkills(text);
  }

  std::unique_ptr<ComposerSkills> skills;
};

TEST_F(ComposerSkillsTest, SlashListRanksWithPinyinAndBindsTheSkill) {
  fake.on("GET", catalogPath,
          FakeReply::envelope(
              QJsonObject{{"items", QJsonArray{skillCard("ask", QStringLiteral("周报助手"), 3),
                                               skillCard("ppt", QStringLiteral("PPT 生成"), 9),
                                               skillCard("img", QStringLiteral("图片生成"), 5)}}}));
  type("/");
  EXPECT_TRUE(skills->slashActive());
  EXPECT_FALSE(skills->slashTakesKeys());  // still loading: Return sends
  ASSERT_TRUE(
      waitUntil([&] { return !skills->slashSkills().isEmpty(); }, FakeService::kDefaultWait));
  EXPECT_EQ(skillIds(skills->slashSkills()), (QStringList{"ppt", "img", "ask"}));

  type("/zb");
  EXPECT_EQ(skillIds(skills->slashSkills()), QStringList{"ask"});
  type("/sc");
  EXPECT_EQ(skillIds(skills->slashSkills()), (QStringList{"ppt", "img"}));
  skills->slashMove(1);
  skills->slashMove(1);  // already on the last row
  EXPECT_EQ(skills->slashSelectedIndex(), 1);
  type("/zbzs");
  EXPECT_EQ(skills->slashSelectedIndex(), 0);
  skills->slashConfirm();
  ASSERT_TRUE(waitUntil([&] { return state->pendingForcedSkill().has_value(); },
                        FakeService::kDefaultWait));
  EXPECT_EQ(state->pendingForcedSkill()->id, QStringLiteral("ask"));
  EXPECT_FALSE(skills->slashActive());
  // No parameters and an example: the example is put in the input.
  EXPECT_EQ(model->inputText(), QStringLiteral("帮我写周报"));
  EXPECT_EQ(requestsTo(catalogPath).size(), 1);  // loaded once per scope

  type("/zb report");
  EXPECT_FALSE(skills->slashActive());
}

TEST_F(ComposerSkillsTest, LockedSkillIsRefusedOnBothPaths) {
  fake.on("GET", catalogPath,
          FakeReply::envelope(QJsonObject{{"items", QJsonArray{skillCard("locked", "锁定技能")}}}));
  type("/");
  ASSERT_TRUE(waitUntil([&] { return skills->slashTakesKeys(); }, FakeService::kDefaultWait));
  skills->slashConfirm();
  ASSERT_TRUE(
      waitUntil([&] { return state->bubbleMessage().has_value(); }, FakeService::kDefaultWait));
  EXPECT_EQ(*state->bubbleMessage(),
            QStringLiteral("「财务专家」尚未开通，请联系管理员在后台授权后使用"));
  EXPECT_EQ(model->inputText(), QString());
  EXPECT_FALSE(state->pendingForcedSkill().has_value());

  state->setBubbleMessage(std::nullopt);
  skills->openPicker();
  ASSERT_TRUE(
      waitUntil([&] { return !skills->pickerItems().isEmpty(); }, FakeService::kDefaultWait));
  skills->pickPickerSkill(skills->pickerItems().first());
  ASSERT_TRUE(
      waitUntil([&] { return state->bubbleMessage().has_value(); }, FakeService::kDefaultWait));
  EXPECT_FALSE(state->pendingForcedSkill().has_value());
}

TEST_F(ComposerSkillsTest, ExpertScopeAnswersOfAnOldExpertAreDropped) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("GET", expertPath, [gate](const RecordedRequest& request) {
    const QString agent = request.query.queryItemValue("agent_id");
    const QJsonObject body{
        {"code", 0},
        {"msg", "success"},
        {"data", QJsonObject{{"items", QJsonArray{skillCard(agent + "-skill", agent + " 技能")}}}}};
    FakeReply reply =
        FakeReply::stream({QJsonDocument(body).toJson(QJsonDocument::Compact)}, "application/json");
    if (agent == "a1") reply.gatedBy(gate);
    return reply;
  });
  state->setActiveAgentId(QStringLiteral(" a1\t"));
  type("/");
  ASSERT_TRUE(waitForRequestsTo(expertPath, 1));
  state->setActiveAgentId(QStringLiteral("a2"));
  type("/x");  // the scope changed: a new load; the first answer no longer counts
  type("/");
  ASSERT_TRUE(
      waitUntil([&] { return !skills->slashSkills().isEmpty(); }, FakeService::kDefaultWait));
  gate->open();
  bool again = false;
  client->fetchExpertSkills(QStringLiteral("a1"), [&](const auto&) { again = true; });
  ASSERT_TRUE(waitUntil([&] { return again; }, FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(expertPath).first().query.queryItemValue("agent_id"), QStringLiteral("a1"));
  EXPECT_EQ(skillIds(skills->slashSkills()), QStringList{"a2-skill"});
}

TEST_F(ComposerSkillsTest, PickerRunsTheNewestSearchAfterABusyLoadAndAppliesThePick) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("GET", catalogPath, [gate](const RecordedRequest& request) {
    const QString q = request.query.queryItemValue("q");
    const QJsonObject body{
        {"code", 0},
        {"msg", "success"},
        {"data", QJsonObject{{"items", QJsonArray{skillCard("r-" + q, "结果" + q)}}}}};
    FakeReply reply =
        FakeReply::stream({QJsonDocument(body).toJson(QJsonDocument::Compact)}, "application/json");
    if (q.isEmpty()) reply.gatedBy(gate);
    return reply;
  });
  SkillPickerView view(*skills);
  view.show();
  skills->openPicker();
  EXPECT_TRUE(view.loadingIndicator()->isVisible());
  ASSERT_TRUE(waitForRequestsTo(catalogPath, 1));

  // The search comes due while the unfiltered load still runs.
  QTest::keyClicks(view.searchField(), "ppt");
  skills->runPickerSearch(QStringLiteral("ppt"));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return skillIds(skills->pickerItems()) == QStringList{"r-ppt"}; },
                        FakeService::kDefaultWait));
  EXPECT_EQ(view.list()->count(), 1);
  EXPECT_TRUE(view.list()->isVisible());
  EXPECT_FALSE(view.emptyNote()->isVisible());
  // The rows keep off the sheet's edges.
  const QRect listBox = view.list()->geometry();
  EXPECT_GE(listBox.left(), SkillPickerView::listMargin);
  EXPECT_LE(listBox.right(), view.width() - 1 - SkillPickerView::listMargin);
  EXPECT_LE(listBox.bottom(), view.height() - 1 - SkillPickerView::listMargin);

  model->setInputText(QStringLiteral("我自己的话"));
  QListWidgetItem* row = view.list()->item(0);
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {},
                    view.list()->visualItemRect(row).center());
  ASSERT_TRUE(waitUntil([&] { return state->pendingForcedSkill().has_value(); },
                        FakeService::kDefaultWait));
  EXPECT_EQ(state->pendingForcedSkill()->id, QStringLiteral("r-ppt"));
  EXPECT_FALSE(skills->pickerShown());
  EXPECT_EQ(model->inputText(), QStringLiteral("我自己的话"));
}

TEST_F(ComposerSkillsTest, PickerLoadsTheNewExpertsSkillsWhenTheScopeChangedDuringALoad) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("GET", catalogPath, [gate](const RecordedRequest&) {
    const QJsonObject body{
        {"code", 0},
        {"msg", "success"},
        {"data", QJsonObject{{"items", QJsonArray{skillCard("all-1", "通用")}}}}};
    return FakeReply::stream({QJsonDocument(body).toJson(QJsonDocument::Compact)},
                             "application/json")
        .gatedBy(gate);
  });
  fake.on("GET", expertPath,
          FakeReply::envelope(QJsonObject{{"items", QJsonArray{skillCard("e-1", "专家技能")}}}));
  skills->openPicker();
  ASSERT_TRUE(waitForRequestsTo(catalogPath, 1));
  // The session moves to an expert's while the catalogue still loads; the picker asks again.
  state->setActiveAgentId(QStringLiteral("e1"));
  skills->openPicker();
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return skillIds(skills->pickerItems()) == QStringList{"e-1"}; },
                        FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(expertPath).size(), 1);
  EXPECT_FALSE(skills->pickerLoading());
}

TEST_F(ComposerSkillsTest, PickerShowsTheEmptyNoteOnFailure) {
  fake.on("GET", catalogPath, FakeReply::failure(500, "boom"));
  SkillPickerView view(*skills);
  view.show();
  skills->openPicker();
  ASSERT_TRUE(waitUntil([&] { return !skills->pickerLoading(); }, FakeService::kDefaultWait));
  EXPECT_TRUE(view.emptyNote()->isVisible());
  EXPECT_EQ(view.emptyNote()->text(), QStringLiteral("暂无可用技能"));
}

}  // namespace
