#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;

// A failure of the travel chat's request: the HTTP status or -1, and what the user reads.
struct TravelError {
  int code = -1;
  QString description;

  friend bool operator==(const TravelError&, const TravelError&) = default;
};

// Reads the event stream of one travel chat request. Bytes are cut into lines at line feeds
// and the rest waits for the next read, so a character split between reads arrives whole; a
// last line without a line feed is never read. Of the "data: " events it reads "chunk",
// "usage" and "error"; exactly one terminal callback (completion or error) runs, and a stream
// ended by cancel() reports nothing. Owns the reply and deletes itself once the stream ended.
// Main thread.
class TravelSSEDelegate : public QObject {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void(const QString& piece)> onChunk;
    std::function<void(qint64 input, qint64 output)> onUsage;
    std::function<void()> onComplete;
    std::function<void(const TravelError& error)> onError;
  };
  // Bytes that may wait for a line feed before the stream is refused as malformed.
  static constexpr qsizetype maxLineBytes = 10 * 1024 * 1024;
  // What of a failed status's body is kept; the user sees its first 100 characters.
  static constexpr qsizetype maxErrorBodyBytes = 4096;

  TravelSSEDelegate(QNetworkReply* reply, Callbacks callbacks);
  ~TravelSSEDelegate() override;

  // Ends the stream: nothing is reported afterwards.
  void cancel();

 private:
  void readStatus();
  void receive();
  void handleLine(const QByteArray& bytes);
  void finish();
  void fail(const TravelError& error);

  QPointer<QNetworkReply> reply_;
  Callbacks callbacks_;
  QByteArray lineBuffer_;
  QByteArray errorBody_;
  int httpStatus_ = 200;
  bool statusRead_ = false;
  bool done_ = false;
  bool cancelled_ = false;
};
