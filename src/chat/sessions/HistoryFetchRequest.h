#pragma once

#include "chat/sessions/MessageFetchMode.h"

#include <QString>

// One page asked of a session's history, and how it is to be merged.
struct HistoryFetchRequest {
  QString sessionId;
  int page = 1;
  MessageFetchMode mode = MessageFetchMode::firstPage;

  friend bool operator==(const HistoryFetchRequest&, const HistoryFetchRequest&) = default;
};
