#pragma once

#include "chat/engine/ChatStreamRequest.h"
#include "chat/engine/RoundDuplicate.h"
#include "core/OwnerStamp.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// How one attempt of a chat stream ended, as the engine decides on a retry or a settlement:
// what the response said and how the transfer finished.
struct ChatStreamEnd {
  QString msgId;
  std::optional<QString> sessionId;
  int httpStatus = 200;
  QByteArray errorBody;  // the start of a body whose status was not 200
  bool roundInFlight = false;
  std::optional<RoundDuplicate> roundDuplicate;
  bool batchCancelled = false;
  // The transfer failed (refused, cut off, timed out): the HTTP client's reason.
  std::optional<QString> transportError;
  // The engine cancelled the transfer (a stop or a settlement).
  bool cancelled = false;
  // The service answered: at least one event of the reply's stream arrived before it ended.
  bool answered = false;
  ChatStreamRequest request;
  int attempt = 0;
  int maxRetries = 0;
  // The owner (identity and tenant) the attempt was started for.
  OwnerStamp owner;
};
