#pragma once

#include "api/SceneHallItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class Clock;

// Recent scene-hall answers, kept a few minutes so that picking a skill or opening the picker
// does not ask the service again: full skill cards by id, the whole light catalogue of one
// tenant, and the skills of each expert. Main thread only. A tenant change empties them all,
// so no answer of the previous tenant is served afterwards; an answer asked for before the
// reset is not stored after it (the requests compare generation()).
class SceneHallStores {
 public:
  static constexpr std::chrono::seconds skillDetailLifetime{600};
  static constexpr std::chrono::seconds sceneHallItemsLifetime{300};
  static constexpr std::chrono::seconds expertSkillsLifetime{300};

  explicit SceneHallStores(const Clock& clock);

  // The full card of `skillId` fetched less than skillDetailLifetime ago; an older one is
  // removed.
  std::optional<SceneHallItem> skillDetail(const QString& skillId);
  // Stores a full card under its own id, stamped now.
  void storeSkillDetail(const SceneHallItem& card);
  // The user refreshed the scene hall, or its model was reset.
  void clearSkillDetails();

  // The catalogue of `tenant` stored less than sceneHallItemsLifetime ago.
  std::optional<QList<SceneHallItem>> sceneHallItems(const QString& tenant) const;
  // Replaces the stored catalogue (of whatever tenant) with the one of `tenant`, stamped now.
  void storeSceneHallItems(const QString& tenant, const QList<SceneHallItem>& items);

  // "<tenant>|<agent id>": the key of an expert's skills.
  static QString expertKey(const QString& tenant, const QString& agentId);
  // The skills stored under `expertKey` less than expertSkillsLifetime ago.
  std::optional<QList<SceneHallItem>> expertSkills(const QString& expertKey) const;
  void storeExpertSkills(const QString& expertKey, const QList<SceneHallItem>& items);

  // Empties all three stores; the tenant reset calls it.
  void reset();
  // How many resets there have been.
  quint64 generation() const { return generation_; }

 private:
  struct StampedCard {
    qint64 fetchedMSecs = 0;
    SceneHallItem card;
  };
  struct StampedItems {
    qint64 storedMSecs = 0;
    QList<SceneHallItem> items;
  };
  struct TenantItems {
    QString tenant;
    StampedItems stamped;
  };

  bool isFresh(qint64 stampMSecs, std::chrono::seconds lifetime) const;

  const Clock& clock_;
  quint64 generation_ = 0;
  QHash<QString, StampedCard> skillDetailCache_;
  std::optional<TenantItems> sceneHallItemsCache_;
  QHash<QString, StampedItems> expertSkillsCache_;
};
