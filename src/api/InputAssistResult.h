#pragma once

#include "api/InputAssistField.h"
#include "api/InputAssistMissingField.h"
#include "api/ParamPanelPush.h"

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

// What input assist made of the user's text, as the service sent it; the composer decides
// what to show.
struct InputAssistResult {
  QString intent;
  QString matchedSkill;  // empty when no skill matched
  QList<InputAssistField> filledFields;
  QList<InputAssistMissingField> missingFields;
  QString question;
  QString optimizedText;
  std::optional<ParamPanelPush> panel;

  // Reads the reply's "data" object. Field entries count only with a non-empty string "name";
  // an empty or missing label falls back to the name.
  static InputAssistResult fromJson(const QJsonObject& data);
};
