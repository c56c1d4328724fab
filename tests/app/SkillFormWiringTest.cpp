#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/wiring/Chat.h"
#include "chat/composer/SkillParamForm.h"
#include "chat/composer/SkillParamPanelView.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/ui/ActionCardBar.h"
#include "state/AppState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace {

using SkillFormWiringTest = AppServicesTestBed;

// The column's two entry points: the parameter form follows the forced skill, the card row
// the shown session's pushed card, and a cloud-PC consent given in a card goes with the
// session's next requests.
TEST_F(SkillFormWiringTest, ThePanelAndTheCardRowFollowTheAppState) {
  AppServices& app = wiredServices();
  std::unique_ptr<QWidget> panel(Wiring::makeSkillParamPanel(app));
  std::unique_ptr<QWidget> cards(Wiring::makeActionCardBar(app));
  ASSERT_NE(qobject_cast<SkillParamPanelView*>(panel.get()), nullptr);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_TRUE(cards->isHidden());

  SceneParam topic;
  topic.key = QStringLiteral("topic");
  topic.label = QStringLiteral("主题");
  topic.control = QStringLiteral("text");
  topic.defaultValue = QStringLiteral("周报");
  ForcedSkill skill;
  skill.id = QStringLiteral("weekly");
  skill.name = QStringLiteral("周报");
  skill.params = {topic};
  app.state().setPendingForcedSkill(skill);
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(app.features().skillForm().values().value("topic"), QStringList{"周报"});

  WebSocketChatService& engine = app.chatEngine();
  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s-1"));
  const std::optional<ActionCardData> card = ActionCardData::parse(QJsonObject{
      {"actions",
       QJsonArray{QJsonObject{
           {"label", "开云电脑"}, {"kind", "enable_cloud_pc"}, {"value", "用云电脑"}}}}});
  ASSERT_TRUE(card);
  EngineDriver::shown(engine).setPendingActionCards({{QStringLiteral("s-1"), *card}});
  auto* host = qobject_cast<ActionCardBarHost*>(cards.get());
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->bar(), nullptr);
  EXPECT_FALSE(cards->isHidden());
  host->bar()->presenter().perform(host->bar()->card().actions.constFirst());
  ASSERT_TRUE(engine.cloudPCConsent().isBound());
  EXPECT_EQ(engine.cloudPCConsent()->consent(QStringLiteral("s-1")), std::optional(true));
  EXPECT_EQ(engine.cloudPCConsent()->consent(QStringLiteral("s-2")), std::nullopt);
}

}  // namespace
