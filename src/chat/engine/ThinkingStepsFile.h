#pragma once

#include "chat/engine/ThinkingStep.h"
#include "chat/engine/ThinkingStepRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The stored steps of one session: each assistant message id with the records of its steps,
// in step order, as one JSON object.
struct ThinkingStepsFile {
  QMap<QString, QList<ThinkingStepRecord>> recordsByMessage;

  // Replaces the message's records with those of the steps.
  void setSteps(const QString& messageId, const QList<ThinkingStep>& steps);

  // None when any message's value is not a list of valid records: a damaged file is read as
  // a whole or not at all.
  static std::optional<ThinkingStepsFile> fromJson(const QJsonObject& json);
  QJsonObject toJson() const;

  // The steps to show again: records of an unknown type or status are dropped, a step stored
  // while running reads completed (its round is over), and messages left without steps are
  // left out.
  QHash<QString, QList<ThinkingStep>> restoredSteps() const;

  // The file at `path`; none when it cannot be read or is no valid steps object.
  static std::optional<ThinkingStepsFile> read(const QString& path);
  // Replaces the file at `path` as a whole (temporary file and rename); false on failure.
  bool write(const QString& path) const;
};
