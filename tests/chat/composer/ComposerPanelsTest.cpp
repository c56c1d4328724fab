#include "ComposerTestBed.h"
#include "chat/composer/ComposerAssistPanels.h"
#include "chat/composer/ComposerHintsView.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ForcedSkillBanner.h"
#include "chat/engine/EngineDriver.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

class ComposerPanelsTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    assist = std::make_unique<ComposerInputAssist>(
        ComposerInputAssist::Environment{*client, *state, *engine, *model});
  }
  void TearDown() override {
    assist.reset();
    ComposerTestBed::TearDown();
  }
  std::unique_ptr<ComposerInputAssist> assist;
};

QVariantMap pageWithTools(const QStringList& descriptions) {
  QVariantList tools;
  for (const QString& description : descriptions)
    tools.append(QVariantMap{{QStringLiteral("description"), description}});
  return {{QStringLiteral("tools"), tools}};
}

TEST_F(ComposerPanelsTest, HintBandsFollowTheirState) {
  QWidget host;
  ComposerHintsView hints({*engine, *state, *model, ThemeManager::shared()}, &host);
  host.show();
  EXPECT_FALSE(hints.pageBand()->isVisible());
  EXPECT_FALSE(hints.warningBand()->isVisible());
  EXPECT_FALSE(hints.feishuBand()->isVisible());

  // A page without usable tools: the band, no expand button, no suggestions even expanded.
  hints.setPageTools(true, pageWithTools({QStringLiteral("  ")}));
  EXPECT_TRUE(hints.pageBand()->isVisible());
  EXPECT_FALSE(hints.expandButton()->isVisible());
  EXPECT_FALSE(hints.suggestionsBand()->isVisible());

  hints.setPageTools(true, pageWithTools({QStringLiteral("填表"), QStringLiteral("查订单")}));
  ASSERT_TRUE(hints.expandButton()->isVisible());
  EXPECT_FALSE(hints.suggestionsBand()->isVisible());
  hints.expandButton()->click();
  ASSERT_TRUE(hints.suggestionsBand()->isVisible());
  ASSERT_EQ(hints.suggestionChips().size(), 2);
  EXPECT_EQ(hints.suggestionChips()[1]->text(), QStringLiteral("「帮我查订单」"));
  model->setInputText(QStringLiteral("我自己打的"));
  hints.suggestionChips()[1]->click();
  EXPECT_EQ(model->inputText(), QStringLiteral("帮我查订单"));
  // The open band stays open across pages.
  hints.setPageTools(false, std::nullopt);
  EXPECT_FALSE(hints.pageBand()->isVisible());
  hints.setPageTools(true, pageWithTools({QStringLiteral("导出")}));
  EXPECT_TRUE(hints.suggestionsBand()->isVisible());

  EngineDriver::shown(*engine).setContextWarning(QString());  // an empty warning still shows
  EXPECT_TRUE(hints.warningBand()->isVisible());
  EngineDriver::shown(*engine).setContextWarning(QStringLiteral("上下文快满了"));
  EXPECT_EQ(hints.warningText()->text(), QStringLiteral("上下文快满了"));
  hints.warningClose()->click();
  EXPECT_EQ(engine->contextWarning(), std::nullopt);
  EXPECT_FALSE(hints.warningBand()->isVisible());

  state->setFeishuBindPromptTenant(QStringLiteral("维拓"));
  ASSERT_TRUE(hints.feishuBand()->isVisible());
  EXPECT_EQ(hints.feishuLink()->text(), QStringLiteral("当前企业（维拓）飞书未绑定，去设置绑定"));
  hints.feishuClose()->click();
  EXPECT_EQ(state->feishuBindPromptTenant(), std::nullopt);
  EXPECT_FALSE(hints.feishuBand()->isVisible());
}

// A stopped turn's text put back over typed text shows the pill whose undo brings the typed
// text back; into an empty composer it shows none.
TEST_F(ComposerPanelsTest, TheUndoPillOfAPutBackText) {
  QWidget host;
  ComposerAssistPanels panels(*assist, *model, ThemeManager::shared(), &host);
  host.show();
  EXPECT_FALSE(panels.isVisible());

  Q_EMIT engine->chatEditUserMessage(QStringLiteral("第一句"));
  EXPECT_EQ(model->inputText(), QStringLiteral("第一句"));
  EXPECT_FALSE(panels.undoPill()->isVisible());

  model->setInputText(QStringLiteral("我正在写的"));
  Q_EMIT engine->chatEditUserMessage(QStringLiteral("被停下的那句"));
  EXPECT_EQ(model->inputText(), QStringLiteral("被停下的那句"));
  ASSERT_TRUE(panels.undoPill()->isVisible());
  EXPECT_EQ(panels.pillTitle()->text(), QStringLiteral("已填入原提问"));
  EXPECT_EQ(panels.undoButton()->toolTip(), QStringLiteral("恢复优化前的原文"));
  panels.undoButton()->click();
  EXPECT_EQ(model->inputText(), QStringLiteral("我正在写的"));
  EXPECT_FALSE(panels.undoPill()->isVisible());

  // An empty text or an optimised text: the pill's other kind, closed by its button.
  Q_EMIT engine->chatEditUserMessage(QString());
  EXPECT_EQ(model->inputText(), QStringLiteral("我正在写的"));
  InputAssistResult answer;
  answer.optimizedText = QStringLiteral("请帮我写");
  assist->apply(answer, model->inputText());
  ASSERT_TRUE(panels.undoPill()->isVisible());
  EXPECT_EQ(panels.pillTitle()->text(), QStringLiteral("已优化"));
  panels.pillCloseButton()->click();
  EXPECT_FALSE(panels.undoPill()->isVisible());
  EXPECT_EQ(model->inputText(), QStringLiteral("请帮我写"));
}

TEST_F(ComposerPanelsTest, TheFieldsPanelShowsWhatWasRecognisedAndWhatIsMissing) {
  QWidget host;
  ComposerAssistPanels panels(*assist, *model, ThemeManager::shared(), &host);
  host.show();
  InputAssistResult answer;
  answer.filledFields = {{QStringLiteral("city"), QStringLiteral("城市"), QStringLiteral("上海")},
                         {QStringLiteral("day"), QStringLiteral("日期"), QStringLiteral("明天")}};
  answer.missingFields = {{QStringLiteral("budget"), QStringLiteral("预算")}};
  model->setInputText(QStringLiteral("订酒店"));
  assist->apply(answer, model->inputText());
  ASSERT_TRUE(panels.fieldsPanel()->isVisible());
  EXPECT_EQ(panels.fieldsTitle()->text(), QStringLiteral("补充这几项更准确："));
  const QString recognised = panels.recognised()->text();
  EXPECT_TRUE(recognised.contains(QStringLiteral("已识别："))) << recognised.toStdString();
  EXPECT_TRUE(recognised.contains(QStringLiteral("上海")));
  ASSERT_EQ(panels.missingChips().size(), 1);
  panels.missingChips().first()->click();
  EXPECT_EQ(model->inputText(), QStringLiteral("订酒店\n预算："));
  EXPECT_TRUE(panels.fieldsPanel()->isVisible());  // applying a field keeps it open

  answer.missingFields.clear();
  assist->apply(answer, model->inputText());
  EXPECT_EQ(panels.fieldsTitle()->text(), QStringLiteral("信息已齐，可直接发送"));
  EXPECT_TRUE(panels.missingChips().isEmpty());
}

TEST_F(ComposerPanelsTest, TheForcedSkillBannerShowsOnlyForASkillWithoutAForm) {
  QWidget host;
  ForcedSkillBanner banner(*state, *model, ThemeManager::shared(), &host);
  host.show();
  EXPECT_FALSE(banner.isVisible());
  ForcedSkill skill;
  skill.id = QStringLiteral("w");
  skill.name = QStringLiteral("周报");
  state->setPendingForcedSkill(skill);
  ASSERT_TRUE(banner.isVisible());
  EXPECT_EQ(banner.nameLabel()->text(), QStringLiteral("周报"));
  skill.sourceImage = QStringLiteral("photo");
  state->setPendingForcedSkill(skill);
  EXPECT_FALSE(banner.isVisible());
  skill.sourceImage.clear();
  state->setPendingForcedSkill(skill);
  banner.cancelButton()->click();
  EXPECT_EQ(state->pendingForcedSkill(), std::nullopt);
  EXPECT_FALSE(banner.isVisible());
}

}  // namespace
