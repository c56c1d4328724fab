#pragma once

#include "chat/small/SSELineBuffer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QNetworkReply;

// How one streamed reply ended.
struct SSEReplyEnd {
  enum class Kind {
    completed,  // the request ended normally with a success status, or the chat's end event
    failed,     // an error event, a failed status, a transfer failure or an overlong line
    stalled,    // nothing arrived for the stall limit: the stream stopped without its end
  };
  Kind kind = Kind::completed;
  // The HTTP status of a failed status, else -1.
  int code = -1;
  QString text;

  // What a chat says of a reply that stalled after some text, which it keeps.
  static QString brokenOffText() { return QStringLiteral("回复中断，已保留收到的内容，可重试"); }

  friend bool operator==(const SSEReplyEnd&, const SSEReplyEnd&) = default;
};

// What a chat shows for the endings the stream makes itself.
struct SSEReplyTexts {
  // A line that grew past the cap without a line feed.
  QString overflow;
  // The stall limit passed with nothing received.
  QString stalled = QStringLiteral("请求超时");
  // A failed status, given the status and the body's text ("HTTP <status>" when the body is
  // not UTF-8), of which at most `maxErrorBodyBytes` bytes are kept.
  std::function<QString(int status, const QString& body)> httpError;
};

// Reads the event stream of one reply outside the chat engine: the status from the headers,
// the body cut into lines at line feeds (a character split between reads arrives whole, a last
// line without a line feed is never read, blanks around a line are dropped), each "data: " line
// that holds a JSON object handed to `onEvent`, and exactly one ending to `onEnd`. The handler of
// an event may end the stream itself through end() (an "error" or "done" event). A stream ended by
// cancel() reports nothing. Owns the reply and deletes itself once it has ended. Main thread.
class SSEReplyStream : public QObject {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void(const QJsonObject& event)> onEvent;
    std::function<void(const SSEReplyEnd& end)> onEnd;
    // Optional: the log text of a data line that was dropped, and of an unfinished last line.
    std::function<void(const QString& message)> onDroppedLine = {};
  };
  // Bytes that may wait for a line feed before the stream ends as failed.
  static constexpr qsizetype maxLineBytes = 10 * 1024 * 1024;
  static constexpr qsizetype maxErrorBodyBytes = 4096;

  // `stallLimit`: how long the stream may stay silent, before its first byte and between two
  // reads; zero: no limit.
  SSEReplyStream(QNetworkReply* reply, SSEReplyTexts texts, Handlers handlers,
                 std::chrono::milliseconds stallLimit);
  ~SSEReplyStream() override;

  // Ends the stream with `end` (when it has not ended yet) and stops reading.
  void end(const SSEReplyEnd& end);
  // Reports `end` now (when it has not ended yet) and reads on to the end of the reply: later
  // events still arrive, no other ending does.
  void reportEnd(const SSEReplyEnd& end);
  // Ends the stream silently: nothing is reported afterwards.
  void cancel();
  bool hasEnded() const { return ended_; }
  // Whether any event arrived.
  bool sawEvent() const { return sawEvent_; }

 private:
  void readStatus();
  void receive();
  void finish();
  void stall();
  void stopReading();
  void stopAfterEnd();

  QPointer<QNetworkReply> reply_;
  SSEReplyTexts texts_;
  Handlers handlers_;
  SSELineBuffer lines_;
  QByteArray errorBody_;
  QTimer stallTimer_;
  int httpStatus_ = 200;
  bool statusRead_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  bool sawEvent_ = false;
};
