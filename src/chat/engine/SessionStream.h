#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/StreamTransfer.h"
#include "chat/engine/TurnSendOptions.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// The live stream of one session: at most one per session. `transfer` is absent until the
// request has started (while attachments upload or the turn is being prepared). Times are
// milliseconds since the epoch on the engine's clock.
struct SessionStream {
  QString msgId;
  std::shared_ptr<StreamTransfer> transfer;
  qint64 startedAt = 0;
  qint64 lastByteAt = 0;
  qint64 lastReconcileAt = 0;
  int reconcileRounds = 0;
  // The message whose idle tick runs for this record; a retry of it arms no second one.
  QString idleTickFor;
  bool uploadingAttachments = false;
  // The turn's own options, taken when its request is built.
  TurnSendOptions sendOptions;
  // The session's messages as the turn started, before its own: its history should the user
  // leave the session and the switch keep nothing of it (implicitly shared, so holding it costs
  // little). Empty: the history is the session's file.
  QList<ChatMessage> shownAtStart;

  // Cancels the request when there is one; the record itself stays where it is.
  void cancelTransfer() const {
    if (transfer) transfer->cancel();
  }
};
