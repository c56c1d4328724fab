// Using a skill: the lock notice, the design centre's landing, the new session with its agent,
// and the forced skill with its draft, handed over only once the session exists.
#include "SceneHallJson.h"
#include "SceneHallStateBed.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <QJsonArray>

namespace {

SceneHallItem scene(const QJsonObject& extra) {
  return *SceneHallItem::fromJson(sceneJson("k1", "周报助手", "report", extra));
}

using SceneSkillUseTest = SceneHallStateBed;

TEST_F(SceneSkillUseTest, EachKindOfSkillEndsWhereItShould) {
  const QJsonArray params{QJsonObject{{"key", "week"}, {"label", "周次"}, {"control", "text"}}};
  const struct {
    const char* what;
    QJsonObject item;
    bool inChat;
    std::optional<QString> example;
    bool sessionMade;
    // What follows: the toast, the design landing, the session's agent, the draft.
    std::optional<QString> bubble;
    std::optional<QString> landing;
    std::optional<std::optional<QString>> agent;
    std::optional<QString> draft;
  } cases[] = {
      {"a locked expert skill",
       {{"locked", true}, {"isExpert", true}, {"expert", "招聘专家"}},
       false,
       std::nullopt,
       true,
       "「招聘专家」尚未开通，请联系管理员在后台授权后使用",
       {},
       {},
       {}},
      {"a locked skill without expert",
       {{"locked", true}, {"source", "design"}},
       false,
       std::nullopt,
       true,
       "「该专家」尚未开通，请联系管理员在后台授权后使用",
       {},
       {},
       {}},
      {"a design skill",
       {{"source", "design"}, {"capabilityId", "poster_design"}},
       false,
       "这句不用",
       true,
       {},
       "poster_design",
       {},
       {}},
      {"a design skill without capability",
       {{"source", "design"}},
       false,
       std::nullopt,
       true,
       {},
       "k1-skill",
       {},
       {}},
      {"a design skill brought into the chat",
       {{"source", "design"}},
       true,
       std::nullopt,
       true,
       {},
       {},
       std::optional<QString>(),
       "帮我写本周周报"},
      {"a bare skill with an example",
       {},
       false,
       "帮我整理会议纪要",
       true,
       {},
       {},
       std::optional<QString>(),
       "帮我整理会议纪要"},
      {"a bare skill from its card",
       {},
       false,
       std::nullopt,
       true,
       {},
       {},
       std::optional<QString>(),
       "帮我写本周周报"},
      {"a bare skill without example",
       {{"example", ""}},
       false,
       std::nullopt,
       true,
       {},
       {},
       std::optional<QString>(),
       {}},
      {"a skill with parameters",
       {{"params", params}},
       false,
       "帮我整理会议纪要",
       true,
       {},
       {},
       std::optional<QString>(),
       {}},
      {"a skill with an image slot",
       {{"sourceImage", "参考图"}},
       false,
       "换个背景",
       true,
       {},
       {},
       std::optional<QString>(),
       {}},
      {"an expert's skill",
       {{"isExpert", true}, {"expertScope", "agent-hr"}},
       false,
       std::nullopt,
       true,
       {},
       {},
       std::optional<QString>("agent-hr"),
       "帮我写本周周报"},
      {"an expert's skill without scope",
       {{"isExpert", true}},
       false,
       std::nullopt,
       true,
       {},
       {},
       std::optional<QString>(),
       "帮我写本周周报"},
      {"a session that could not be made",
       {},
       false,
       std::nullopt,
       false,
       {},
       {},
       std::optional<QString>(),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state->setPendingForcedSkill(std::nullopt);
    state->setPendingChatDraft(QStringLiteral("已有草稿"));
    state->setBubbleMessage(std::nullopt);
    state->setShowingDesignCenter(false);
    state->setShowingSceneHall(true);
    *neighbours = RecordingHallNeighbours();
    neighbours->created = c.sessionMade;
    model->setDetail(scene(c.item));

    use->useScene(scene(c.item), c.inChat, c.example);

    EXPECT_EQ(model->detail(), std::nullopt) << "every use closes the detail";
    EXPECT_EQ(state->bubbleMessage(), c.bubble);
    if (c.bubble) EXPECT_EQ(state->bubbleColor(), BubbleColor::warning);
    EXPECT_EQ(state->showingDesignCenter(), c.landing.has_value());
    ASSERT_EQ(neighbours->landings.size(), c.landing ? 1 : 0);
    if (c.landing) {
      EXPECT_EQ(neighbours->landings[0].capability, *c.landing);
      EXPECT_EQ(neighbours->entries[0], DesignNavEntry::sceneHall);
    }
    EXPECT_EQ(state->showingSceneHall(), c.bubble.has_value()) << "a use closes the centres";
    ASSERT_EQ(neighbours->agents.size(), c.agent ? 1 : 0);
    if (!c.agent) continue;
    EXPECT_EQ(neighbours->agents[0], *c.agent);
    if (!c.sessionMade) {
      QCoreApplication::processEvents();
      EXPECT_EQ(state->pendingForcedSkill(), std::nullopt);
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return state->pendingForcedSkill().has_value(); }));
    const ForcedSkill skill = *state->pendingForcedSkill();
    EXPECT_EQ(skill.id, "k1");
    EXPECT_EQ(skill.name, "周报助手");
    EXPECT_EQ(skill.sessionId, "s-1");
    EXPECT_EQ(skill.handoffDraft, c.draft);
    EXPECT_EQ(state->pendingChatDraft(), c.draft ? c.draft : QStringLiteral("已有草稿"));
    EXPECT_TRUE(skill.prefill.isEmpty());
  }
}

TEST_F(SceneSkillUseTest, TwoUsesMakeTwoIntentsAndACardFetchesItsFullSkillFirst) {
  fake.on("GET", "/client/scene-hall/skill",
          FakeReply::envelope(sceneJson(
              "k1", "周报助手", "report",
              {{"params",
                QJsonArray{QJsonObject{{"key", "week"}, {"label", "周次"}, {"control", "text"}}}},
               {"paramsLead", "先填周次"}})));
  use->useFromCard(scene({}));
  ASSERT_TRUE(waitUntil([&] { return state->pendingForcedSkill().has_value(); }));
  const ForcedSkill first = *state->pendingForcedSkill();
  EXPECT_EQ(first.params.size(), 1);
  EXPECT_EQ(first.paramsLead, "先填周次");
  EXPECT_EQ(first.handoffDraft, std::nullopt);
  EXPECT_EQ(fake.requests().constLast().query.queryItemValue("id"), "k1");

  use->useFromCard(scene({}));  // the full card now comes from the client's store
  ASSERT_TRUE(waitUntil([&] { return state->pendingForcedSkill()->intentId != first.intentId; }));
  qsizetype detailRequests = 0;
  for (const RecordedRequest& request : fake.requests())
    if (request.path == "/client/scene-hall/skill") ++detailRequests;
  EXPECT_EQ(detailRequests, 1);
}

}  // namespace
