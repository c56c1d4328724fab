#pragma once

#include "chat/small/SSEReplyStream.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;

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

// A POST of the chat events route with the common headers, the client's OS last so that it wins
// over the common set; none when the service has no address.
std::optional<QNetworkRequest> eventsRequest(const ServiceEndpoint& endpoint);
// The body of a generator's turn: no tools and nothing saved on the service, recorded under
// `module`; `context` is the system prompt.
QJsonObject turnBody(const QJsonArray& messages, int maxTokens, const QString& context,
                     const QString& module);

// Reads `reply`, which the returned reader owns; it deletes itself once the stream has ended.
// A stream silent for `silence` ends with a stalled error (the stall limit's text).
SSEReplyStream* open(QNetworkReply* reply, Callbacks callbacks, TokenCounters counters = {},
                     std::chrono::milliseconds silence = stallLimit);

// What a generator's streams go out on: the service's address and the network, the chat
// engine's session token counters, and how long a stream may stay silent before it ends as
// stalled.
struct Connection {
  ServiceEndpoint& endpoint;
  QNetworkAccessManager& session;
  TokenCounters tokenCounters = {};
  std::chrono::milliseconds stallLimit = DeDirodStream::stallLimit;
};

// Posts `body` as `request` on `connection`'s network and reads the reply as `open` does, with
// the connection's counters and stall limit.
SSEReplyStream* post(const Connection& connection, const QNetworkRequest& request,
                     const QByteArray& body, Callbacks callbacks);

}  // namespace DeDirodStream
