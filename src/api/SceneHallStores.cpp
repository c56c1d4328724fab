#include "api/SceneHallStores.h"

#include "platform/Clock.h"

SceneHallStores::SceneHallStores(const Clock& clock) : clock_(clock) {}

bool SceneHallStores::isFresh(qint64 stampMSecs, std::chrono::seconds lifetime) const {
  return clock_.nowMSecsSinceEpoch() - stampMSecs <
         std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count();
}

std::optional<SceneHallItem> SceneHallStores::skillDetail(const QString& skillId) {
  const auto entry = skillDetailCache_.constFind(skillId);
  if (entry == skillDetailCache_.cend()) return std::nullopt;
  if (!isFresh(entry->fetchedMSecs, skillDetailLifetime)) {
    skillDetailCache_.erase(entry);
    return std::nullopt;
  }
  return entry->card;
}

void SceneHallStores::storeSkillDetail(const SceneHallItem& card) {
  skillDetailCache_.insert(card.id, {clock_.nowMSecsSinceEpoch(), card});
}

void SceneHallStores::clearSkillDetails() {
  skillDetailCache_.clear();
}

std::optional<QList<SceneHallItem>> SceneHallStores::sceneHallItems(const QString& tenant) const {
  if (!sceneHallItemsCache_ || sceneHallItemsCache_->tenant != tenant ||
      !isFresh(sceneHallItemsCache_->stamped.storedMSecs, sceneHallItemsLifetime))
    return std::nullopt;
  return sceneHallItemsCache_->stamped.items;
}

void SceneHallStores::storeSceneHallItems(const QString& tenant,
                                          const QList<SceneHallItem>& items) {
  sceneHallItemsCache_ = TenantItems{tenant, {clock_.nowMSecsSinceEpoch(), items}};
}

QString SceneHallStores::expertKey(const QString& tenant, const QString& agentId) {
  return tenant + u'|' + agentId;
}

std::optional<QList<SceneHallItem>> SceneHallStores::expertSkills(const QString& expertKey) const {
  const auto entry = expertSkillsCache_.constFind(expertKey);
  if (entry == expertSkillsCache_.cend() || !isFresh(entry->storedMSecs, expertSkillsLifetime))
    return std::nullopt;
  return entry->items;
}

void SceneHallStores::storeExpertSkills(const QString& expertKey,
                                        const QList<SceneHallItem>& items) {
  expertSkillsCache_.insert(expertKey, {clock_.nowMSecsSinceEpoch(), items});
}

void SceneHallStores::reset() {
  ++generation_;
  skillDetailCache_.clear();
  sceneHallItemsCache_.reset();
  expertSkillsCache_.clear();
}
