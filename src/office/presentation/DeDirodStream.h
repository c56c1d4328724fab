#pragma once

#include "chat/small/SSEReplyStream.h"

#include <QString>

#include <functional>

class QNetworkReply;

// A failure of a generator's chat stream: the HTTP status or -1, and the text shown to the user.
struct PPTError {
  int code = -1;
  QString description;
  // The stream stopped without its end for the stall limit: what arrived before may be kept.
  bool stalled = false;

  friend bool operator==(const PPTError&, const PPTError&) = default;
};

// The chat-event streams requested outside the chat engine (the presentation requirement chat,
// the infographic chat, the slide-deck generator): "chunk", "usage" and "error" events of one
// `SSEReplyStream`, and exactly one terminal callback. A stream cancelled through the returned
// reader's cancel() ends without any callback.
namespace DeDirodStream {

struct Callbacks {
  std::function<void(const QString& piece)> onChunk;
  std::function<void()> onComplete;
  std::function<void(const PPTError& error)> onError;
  // Optional; the counters below hear usage first.
  std::function<void(qint64 input, qint64 output)> onUsage;
};
// The chat engine's session token counters.
using TokenCounters = std::function<void(qint64 input, qint64 output)>;

inline constexpr qsizetype maxBufferedBytes = SSEReplyStream::maxLineBytes;
// How long a generator's stream may stay silent before it ends as stalled.
inline constexpr std::chrono::seconds stallLimit{300};

QString overflowText();

// Reads `reply`, which the returned reader owns; it deletes itself once the stream has ended.
// A stream silent for `silence` ends with a stalled error (the stall limit's text).
SSEReplyStream* open(QNetworkReply* reply, Callbacks callbacks, TokenCounters counters = {},
                     std::chrono::milliseconds silence = stallLimit);

}  // namespace DeDirodStream
