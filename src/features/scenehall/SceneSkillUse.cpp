#include "features/scenehall/SceneSkillUse.h"

#include "chat/composer/ComposerSkills.h"
#include "core/Guarded.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneHallRules.h"
#include "state/AppState.h"
#include "state/ForcedSkill.h"

SceneSkillUse::SceneSkillUse(AppState& state, SceneHallModel& model, QObject* parent)
    : QObject(parent), state_(state), model_(model) {}

void SceneSkillUse::useFromCard(const SceneHallItem& item) {
  if (item.detailLoaded) return useScene(item, false, std::nullopt);
  model_.withFullCard(item, guarded(this, [this](const SceneHallItem& card) {
                        useScene(card, false, std::nullopt);
                      }));
}

void SceneSkillUse::useScene(const SceneHallItem& item, bool inChat,
                             const std::optional<QString>& example) {
  model_.setDetail(std::nullopt);
  if (item.locked) {
    state_.showBubble(SceneHallRules::lockedNotice(item), BubbleColor::warning, 3);
    return;
  }
  if (item.source == QLatin1String("design") && !inChat) {
    state_.closeAllCenters();
    state_.setShowingDesignCenter(true);
    neighbours_->openDesignCentre(SceneHallRules::designLanding(item), DesignNavEntry::sceneHall);
    return;
  }
  startSceneChat(item, example);
}

void SceneSkillUse::startSceneChat(const SceneHallItem& item,
                                   const std::optional<QString>& example) {
  const QString prefill = example.value_or(item.example);
  state_.closeAllCenters();
  neighbours_->createSession(SceneHallRules::agentFor(item),
                             guarded(this, [this, item, prefill](bool created) {
                               if (created) bringSceneSkillIntoChat(item, prefill);
                             }));
}

void SceneSkillUse::bringSceneSkillIntoChat(const SceneHallItem& item,
                                            const std::optional<QString>& prefill) {
  // The session is read when the step runs, so the skill belongs to the session current then.
  QMetaObject::invokeMethod(
      this,
      [this, item, prefill] {
        const bool bare =
            item.params.isEmpty() && item.sourceImage.isEmpty() && item.sourceSlots.isEmpty();
        std::optional<QString> draft;
        if (bare && prefill && !prefill->isEmpty()) {
          draft = prefill;
          state_.setPendingChatDraft(draft);
        }
        ForcedSkill skill = ComposerSkills::forcedSkillFrom(item, neighbours_->currentSessionId());
        skill.handoffDraft = draft;
        state_.setPendingForcedSkill(skill);
      },
      Qt::QueuedConnection);
}
