#pragma once

#include "chat/engine/ChatEngineTimings.h"

#include <QString>

// The result text of a tool as a step keeps it: a long result is cut to its first characters
// and says how large the whole was, so a huge file dump does not bloat every redraw.
struct ToolResultText {
  QString text;
  bool truncated = false;
  qsizetype originalCharacters = 0;  // set when truncated
  qint64 originalKB = 0;             // UTF-8 bytes of the whole result / 1024; set when truncated

  static ToolResultText cap(const QString& content,
                            qsizetype limit = ChatEngineTimings::toolResultCharLimit);
};
