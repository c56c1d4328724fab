#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;

// Reads one server deck task's event stream: lines split at each line feed (a carriage return
// stays with the line, where the JSON reader takes it for white space), "data: " lines carrying
// one event object each. The status plays no part: a reply that is no event stream yields no
// events and then ends. Owns the reply; deletes itself once the stream has ended.
class PptSSEDelegate : public QObject {
  Q_OBJECT

 public:
  using FrameHandler = std::function<void(const QJsonObject& event)>;
  using EndHandler = std::function<void(const QString& reason)>;

  // An unfinished line longer than this ends the stream.
  static constexpr qsizetype maxLineBytes = 10 * 1024 * 1024;

  PptSSEDelegate(QNetworkReply* reply, FrameHandler onFrame, EndHandler onEnd);
  ~PptSSEDelegate() override;

  // Clears both callbacks, then cancels the request: nothing is heard of it again.
  void stop();
  // Whether any event object arrived.
  bool sawEvent() const { return sawEvent_; }

 private:
  void handleReceived();
  void finish();

  QPointer<QNetworkReply> reply_;
  FrameHandler onFrame_;
  EndHandler onEnd_;
  QByteArray buffer_;
  bool sawEvent_ = false;
  bool tooLong_ = false;
};
