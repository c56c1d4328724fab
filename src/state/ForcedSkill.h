#pragma once

#include "api/SkillParamPanel.h"

#include <QMap>
#include <QString>

#include <optional>

// A skill that the next chat turn must use, with its card's parameter panel.
// `intentId` tells two hand-offs of the same skill apart.
struct ForcedSkill : SkillParamPanel {
  QString intentId;
  std::optional<QString> handoffDraft;
  QString id;
  QString name;
  std::optional<QString> sessionId;
  QMap<QString, QString> prefill;

  friend bool operator==(const ForcedSkill&, const ForcedSkill&) = default;
};
