#pragma once

#include "state/MessageImage.h"

#include <QList>
#include <QString>

// An unsent composer text of one session, kept as typed, with its attachments; `seq` orders
// drafts by age (higher is newer).
struct ChatDraft {
  QString text;
  QList<MessageImage> images;
  int seq = 0;

  friend bool operator==(const ChatDraft&, const ChatDraft&) = default;
};
