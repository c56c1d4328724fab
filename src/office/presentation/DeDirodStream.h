#pragma once

#include "chat/small/SSEReplyStream.h"

#include <QString>

#include <functional>

class QNetworkReply;

// A failure of a generator's chat stream: the HTTP status or -1, and the text shown to the user.
struct PPTError {
  int code = -1;
  QString description;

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

QString overflowText();

// Reads `reply`, which the returned reader owns; it deletes itself once the stream has ended.
SSEReplyStream* open(QNetworkReply* reply, Callbacks callbacks, TokenCounters counters = {});

}  // namespace DeDirodStream
