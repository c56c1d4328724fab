#pragma once

#include "core/OwnerStamp.h"
#include "state/ForcedSkill.h"
#include "web/host/WebPageNeighbours.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

class ConfigManager;

// A chat page's "chat.skillIntent" requests: "peek" hands it the skill forced onto the next
// turn of its session, "ack" confirms it took it (and, when it took the composer's hand-off
// draft too, drops that draft unless the user changed it since). The draft a peek handed out
// belongs to the account and tenant of the peek (`config`'s owner stamp); an ack under others
// leaves the composer's draft alone. One per host, main thread.
class SkillIntentRequests {
 public:
  // `skills` outlives this.
  SkillIntentRequests(const WebPageSkillsPort& skills, const ConfigManager& config)
      : skills_(skills), config_(config) {}

  // The "chat.skill.result" payload for one request; `siteOffersIntents` is whether the site
  // lists "chat.skillIntent" among its own capabilities.
  QJsonObject answer(const QMap<QString, QString>& payload, bool siteOffersIntents);

  // The intent object a peek hands the page (no sorted order needed by the page).
  static QJsonObject intentObject(const ForcedSkill& skill, const QString& sessionId);

  // A tenant switch or a sign-out: the draft of the last peek is forgotten.
  void reset() { peeked_.reset(); }

 private:
  struct PeekedDraft {
    QString intentId;
    std::optional<QString> text;
    OwnerStamp owner;
  };
  QJsonObject peek(const QString& sessionId);
  QJsonObject ack(const QMap<QString, QString>& payload, const QString& sessionId);

  const WebPageSkillsPort& skills_;
  const ConfigManager& config_;
  std::optional<PeekedDraft> peeked_;
};
