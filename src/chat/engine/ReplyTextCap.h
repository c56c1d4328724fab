#pragma once

#include "chat/engine/ChatEngineTimings.h"

#include <QString>

#include <algorithm>

// Where a reply's text stops when `room` more code units fit under the cap a reply may hold:
// never between the two halves of a surrogate pair.
inline qsizetype replyTextCutAt(const QString& text, qsizetype room) {
  qsizetype cut = std::max<qsizetype>(0, room);
  if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate()) --cut;
  return cut;
}

// Cuts `text` to the cap a reply may hold; true when it was longer.
inline bool cutToReplyTextCap(QString& text) {
  if (text.size() <= ChatEngineTimings::replyTextCap) return false;
  text.truncate(replyTextCutAt(text, ChatEngineTimings::replyTextCap));
  return true;
}
