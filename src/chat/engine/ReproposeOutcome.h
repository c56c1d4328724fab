#pragma once

#include "chat/engine/ActionCardData.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// What a request to propose an expired card again came back with: the fresh card, or the text
// the card bar shows instead.
struct ReproposeOutcome {
  std::optional<ActionCardData> card;
  QString message;  // empty with a card

  static ReproposeOutcome withMessage(const QString& message) { return {std::nullopt, message}; }

  // The reply of the re-propose request, whatever its HTTP status; the new card is dated
  // `receivedAt`.
  static ReproposeOutcome fromReply(int status, const QJsonObject& body,
                                    const QDateTime& receivedAt);
};
