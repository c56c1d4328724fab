#include "chat/composer/ComposerSkills.h"

#include "api/SceneHallCatalog.h"
#include "api/ServerlessAPIClient.h"
#include "chat/composer/ComposerLookup.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/TrimSpacesAndTabs.h"
#include "state/AppState.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace {

bool needsNoPanel(const SceneHallItem& card) {
  return card.params.isEmpty() && card.sourceImage.isEmpty() && card.sourceSlots.isEmpty();
}

}  // namespace

ComposerSkills::ComposerSkills(Environment environment, QObject* parent)
    : QObject(parent), env_(environment) {
  pickerDebounce_.setSingleShot(true);
  pickerDebounce_.setInterval(searchDebounceMs);
  connect(&pickerDebounce_, &QTimer::timeout, this,
          [this] { runPickerSearch(pickerSearch_.trimmed()); });
  connect(&env_.state, &AppState::isAuthenticatedChanged, this, [this] {
    if (!env_.state.isAuthenticated()) resetForIdentityChange();
  });
  connect(&env_.state, &AppState::isSwitchingTenantChanged, this, [this] {
    if (env_.state.isSwitchingTenant()) resetForIdentityChange();
  });
}

ForcedSkill ComposerSkills::forcedSkillFrom(const SceneHallItem& card,
                                            const std::optional<QString>& sessionId) {
  ForcedSkill skill;
  skill.intentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  skill.id = card.id;
  skill.name = card.name;
  skill.sessionId = sessionId;
  static_cast<SkillParamPanel&>(skill) = card;
  return skill;
}

QString ComposerSkills::activeScope() const {
  return trimmedSpacesAndTabs(env_.state.activeAgentId().value_or(QString()));
}

// ---- The "/" list ----------------------------------------------------------------------------

void ComposerSkills::updateSlashSkills(const QString& text) {
  const std::optional<QString> query = ComposerLookup::slashQuery(text);
  if (!query) {
    if (slashActive_) closeSlashList();
    return;
  }
  slashActive_ = true;
  const QString scope = activeScope();
  if (scope != slashLoadedScope_) {
    slashLoadedScope_ = scope;
    slashAllSkills_.clear();
    slashSkills_.clear();
    slashLoading_ = false;
  }
  if (slashAllSkills_.isEmpty() && !slashLoading_) {
    slashLoading_ = true;
    const auto sameIdentity = [generation = identityGeneration_](const ComposerSkills& skills) {
      return skills.identityGeneration_ == generation;
    };
    const auto done = guarded(this, sameIdentity, [this, scope](const QList<SceneHallItem>& cards) {
      onSlashLoaded(cards, scope);
    });
    if (scope.isEmpty()) {
      env_.client.fetchAllSceneHallItems(false, done);
    } else {
      env_.client.fetchExpertSkills(scope, done);
    }
  }
  filterSlashSkills(*query);
  Q_EMIT slashChanged();
}

void ComposerSkills::onSlashLoaded(const QList<SceneHallItem>& cards, const QString& scope) {
  if (scope != slashLoadedScope_) return;  // the expert changed meanwhile
  slashAllSkills_ = cards;
  slashLoading_ = false;
  if (const auto query = ComposerLookup::slashQuery(env_.composer.inputText())) {
    filterSlashSkills(*query);
  }
  Q_EMIT slashChanged();
}

void ComposerSkills::filterSlashSkills(const QString& query) {
  QList<SceneHallItem> ranked = ComposerLookup::postActionFirst(
      ComposerLookup::rankSkills(slashAllSkills_, query, slashRankLimit),
      !env_.engine.messages().isEmpty());
  if (ranked.size() > slashLimit) ranked.resize(slashLimit);
  slashSkills_ = ranked;
  slashSelectedIndex_ =
      slashSkills_.isEmpty() ? 0 : std::clamp(slashSelectedIndex_, 0, int(slashSkills_.size()) - 1);
}

void ComposerSkills::closeSlashList() {
  slashActive_ = false;
  slashSkills_.clear();
  slashSelectedIndex_ = 0;
  Q_EMIT slashChanged();
}

void ComposerSkills::slashMove(int delta) {
  if (slashSkills_.isEmpty()) return;
  const int next = slashSelectedIndex_ + delta;
  if (next < 0 || next >= slashSkills_.size()) return;
  slashSelectedIndex_ = next;
  Q_EMIT slashChanged();
}

void ComposerSkills::slashConfirm() {
  if (slashSelectedIndex_ < 0 || slashSelectedIndex_ >= slashSkills_.size()) return;
  pickSlashSkill(slashSkills_.at(slashSelectedIndex_));
}

void ComposerSkills::pickSlashSkill(const SceneHallItem& card) {
  const auto sameIdentity = [generation = identityGeneration_](const ComposerSkills& skills) {
    return skills.identityGeneration_ == generation;
  };
  env_.client.fetchSkillDetailCached(
      card,
      guarded(this, sameIdentity, [this](const SceneHallItem& full) { bindSlashSkill(full); }));
}

bool ComposerSkills::refuseLocked(const SceneHallItem& card) {
  if (!card.locked) return false;
  const QString name = card.expert.isEmpty() ? QStringLiteral("该专家") : card.expert;
  env_.state.showBubble(
      QStringLiteral("「") + name + QStringLiteral("」尚未开通，请联系管理员在后台授权后使用"),
      BubbleColor::warning, 3.0);
  return true;
}

void ComposerSkills::bindSlashSkill(const SceneHallItem& card) {
  env_.composer.setInputText(QString());
  closeSlashList();
  if (refuseLocked(card)) return;
  if (openExpertSession(card)) return;
  applyCard(card, false);
  AppLogger::shared().log(QStringLiteral("Chat"), QStringLiteral("/技能 绑定 id=") + card.id +
                                                      QStringLiteral(" name=") + card.name +
                                                      QStringLiteral(" params=") +
                                                      QString::number(card.params.size()));
}

bool ComposerSkills::openExpertSession(const SceneHallItem& card) {
  if (!card.isExpert || card.expertScope.isEmpty() || card.expertScope == activeScope())
    return false;
  env_.state.closeAllCenters();
  const auto sameIdentity = [generation = identityGeneration_](const ComposerSkills& skills) {
    return skills.identityGeneration_ == generation;
  };
  env_.conversations.createConversation(
      std::nullopt, card.expertScope,
      guarded(this, sameIdentity, [this, card](const std::optional<Conversation>&) {
        // The skill waits in the session then shown, whatever became of the creation.
        ForcedSkill skill = forcedSkillFrom(card, env_.engine.currentSessionId());
        if (needsNoPanel(card) && !card.example.isEmpty()) {
          skill.handoffDraft = card.example;
          env_.state.setPendingChatDraft(card.example);
        }
        env_.state.setPendingForcedSkill(skill);
      }));
  return true;
}

void ComposerSkills::applyCard(const SceneHallItem& card, bool fillExampleOnlyWhenEmpty) {
  const ForcedSkill skill = forcedSkillFrom(card, env_.engine.currentSessionId());
  // Emptied before the skill is published, so the form never shows the previous skill's values.
  env_.composer.resetSkillParamValues();
  env_.state.setPendingForcedSkill(skill);
  env_.composer.skillParamValues = ComposerLookup::applySkillParamDefaults(
      skill, env_.composer.skillParamValues, QDateTime::currentDateTime());
  if (!needsNoPanel(card) || card.example.isEmpty()) return;
  if (fillExampleOnlyWhenEmpty && !env_.composer.inputText().trimmed().isEmpty()) return;
  env_.composer.setInputText(card.example);
}

// ---- The skill picker ------------------------------------------------------------------------

void ComposerSkills::openPicker() {
  pickerShown_ = true;
  Q_EMIT pickerChanged();
  loadPickerCatalog(pickerSearch_.trimmed());
}

void ComposerSkills::closePicker() {
  pickerShown_ = false;
  pickerDebounce_.stop();
  Q_EMIT pickerChanged();
}

void ComposerSkills::setPickerSearch(const QString& text) {
  if (text == pickerSearch_) return;
  pickerSearch_ = text;
  pickerDebounce_.start();
}

void ComposerSkills::runPickerSearch(const QString& query) {
  if (pickerSearch_.trimmed() != query) return;  // a newer edit is pending
  pickerItems_.clear();
  Q_EMIT pickerChanged();
  loadPickerCatalog(query);
}

void ComposerSkills::loadPickerCatalog(const QString& query) {
  if (pickerLoading_) {
    // Run once the busy load ends, so the list ends up showing the newest search.
    pickerQueued_ = query;
    return;
  }
  const QString scope = activeScope();
  if (scope != pickerScope_) {
    pickerScope_ = scope;
    pickerItems_.clear();
  }
  if (query.isEmpty() && !pickerItems_.isEmpty()) return;
  pickerLoading_ = true;
  pickerQueued_.reset();
  Q_EMIT pickerChanged();
  QPointer<ComposerSkills> self(this);
  const quint64 generation = identityGeneration_;
  if (!scope.isEmpty()) {
    env_.client.fetchExpertSkills(
        scope, [self, query, scope, generation](const QList<SceneHallItem>& cards) {
          if (self)
            self->onPickerLoaded(ComposerLookup::rankSkills(cards, query, pickerRankLimit), query,
                                 scope, generation);
        });
  } else {
    env_.client.fetchSceneHallCatalog(
        std::nullopt, 0, pickerPageSize,
        query.isEmpty() ? std::nullopt : std::optional<QString>(query), true, false,
        [self, query, scope, generation](const std::optional<SceneHallCatalog>& page) {
          if (self)
            self->onPickerLoaded(page ? page->items : QList<SceneHallItem>(), query, scope,
                                 generation);
        });
  }
}

void ComposerSkills::onPickerLoaded(const QList<SceneHallItem>& cards, const QString& query,
                                    const QString& scope, quint64 generation) {
  if (generation != identityGeneration_) return;  // the previous identity's answer
  pickerLoading_ = false;
  // Skills of an expert the session no longer has are not listed, whatever the search.
  const bool otherScope = scope != activeScope();
  if (!otherScope && pickerSearch_.trimmed() == query) pickerItems_ = cards;
  Q_EMIT pickerChanged();
  // A search or a scope came due while this loaded: the list must end up showing the newest.
  const bool queued = std::exchange(pickerQueued_, std::nullopt).has_value();
  if ((queued && pickerSearch_.trimmed() != query) || (otherScope && (queued || pickerShown_)))
    loadPickerCatalog(pickerSearch_.trimmed());
}

void ComposerSkills::pickPickerSkill(const SceneHallItem& card) {
  const auto sameIdentity = [generation = identityGeneration_](const ComposerSkills& skills) {
    return skills.identityGeneration_ == generation;
  };
  env_.client.fetchSkillDetailCached(card,
                                     guarded(this, sameIdentity, [this](const SceneHallItem& full) {
                                       if (refuseLocked(full)) return;
                                       if (openExpertSession(full)) {
                                         closePicker();
                                         return;
                                       }
                                       applyCard(full, true);
                                       closePicker();
                                     }));
}

void ComposerSkills::resetForIdentityChange() {
  ++identityGeneration_;
  slashAllSkills_.clear();
  slashSkills_.clear();
  slashLoadedScope_.clear();
  slashLoading_ = false;
  slashActive_ = false;
  slashSelectedIndex_ = 0;
  pickerItems_.clear();
  pickerScope_.clear();
  pickerLoading_ = false;
  pickerQueued_.reset();
  pickerDebounce_.stop();
  Q_EMIT slashChanged();
  Q_EMIT pickerChanged();
}
