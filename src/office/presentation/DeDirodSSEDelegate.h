#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;

// A failure of a generator's chat stream: the HTTP status or -1, and the text shown to the user.
struct PPTError {
  int code = -1;
  QString description;

  friend bool operator==(const PPTError&, const PPTError&) = default;
};

// Reads one chat-event stream requested outside the chat engine (the presentation requirement
// chat, the infographic chat, the slide-deck generator): one line splitter fed as bytes arrive,
// "data: " events with "chunk", "usage" and "error", and exactly one terminal callback. The
// status is taken before any data; bytes waiting for a line end are capped at 10 MiB; a stream
// cancelled through cancel() ends without any callback. Lives on the reply's (main) thread,
// owns the reply and deletes itself once the stream has ended.
class DeDirodSSEDelegate : public QObject {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void(const QString& piece)> onChunk;
    std::function<void()> onComplete;
    std::function<void(const PPTError& error)> onError;
    // Optional; the counters below hear usage first.
    std::function<void(qint64 input, qint64 output)> onUsage;
  };
  // The chat engine's session token counters.
  using TokenCounters = std::function<void(qint64 input, qint64 output)>;

  static constexpr qsizetype maxBufferedBytes = 10 * 1024 * 1024;
  static constexpr qsizetype maxErrorBodyBytes = 2048;

  DeDirodSSEDelegate(QNetworkReply* reply, Callbacks callbacks, TokenCounters counters = {});
  ~DeDirodSSEDelegate() override;

  // Ends the stream silently: no callback runs afterwards.
  void cancel();

  static QString overflowText();

 private:
  void readStatus();
  void handleReceived();
  void handleLine(QByteArray line);
  void finish();
  void deliverError(const PPTError& error);

  QPointer<QNetworkReply> reply_;
  Callbacks callbacks_;
  TokenCounters counters_;
  QByteArray rawBuffer_;
  QByteArray errorBody_;
  int httpStatus_ = 200;
  bool statusRead_ = false;
  bool overflowed_ = false;
  bool errored_ = false;
  bool completed_ = false;
  bool cancelled_ = false;
};
