#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/sessions/PendingAttachmentDownload.h"

#include <QList>

// One page of a session's history as the merge takes it: the messages oldest first, the
// attachments still to be fetched, how many rows the reply held and the session's row total
// (0 when the reply did not say).
struct HistoryPage {
  QList<ChatMessage> messages;
  QList<PendingAttachmentDownload> downloads;
  qsizetype rowCount = 0;
  qint64 totalCount = 0;
};
