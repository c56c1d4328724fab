#pragma once

#include "api/SceneParam.h"
#include "api/SceneSlot.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// A skill that the next chat turn must use, with the fields of its parameter panel.
// `intentId` tells two hand-offs of the same skill apart.
struct ForcedSkill {
  QString intentId;
  std::optional<QString> handoffDraft;
  QString id;
  QString name;
  std::optional<QString> sessionId;
  QList<SceneParam> params;
  QString paramsLead;
  QString sourceImage;
  QString promptHint;
  bool promptRequired = false;
  QList<SceneSlot> sourceSlots;
  QMap<QString, QString> prefill;

  friend bool operator==(const ForcedSkill&, const ForcedSkill&) = default;
};
