#pragma once

#include "api/SceneParam.h"
#include "api/SceneSlot.h"

#include <QList>
#include <QString>

// A skill's parameter panel: its params and the line before them, the source image and image
// slots, the prompt's hint and whether a prompt is required. A full card of the scene hall
// carries it, and so does the skill a card forces on the next chat turn.
struct SkillParamPanel {
  QList<SceneParam> params;
  QString paramsLead;
  QString sourceImage;
  QString promptHint;
  bool promptRequired = false;
  QList<SceneSlot> sourceSlots;

  friend bool operator==(const SkillParamPanel&, const SkillParamPanel&) = default;
};
