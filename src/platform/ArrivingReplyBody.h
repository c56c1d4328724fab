#pragma once

#include <QByteArray>
#include <QObject>

class QNetworkReply;

// The body of a reply taken out as it arrives, so that a large one never costs the window's
// thread one long copy at its end: each read moves only what the last packets brought, into one
// buffer reserved from the announced length (Content-Length, at most the cap). The reply's read
// buffer is `readChunkBytes`, and no read copies more than that: what Qt hands over beyond it at
// once (it can, after the thread was busy) is read on the next turns of the event loop. A body
// that grows past `maxBytes`, announced or received, aborts the reply as `ReplySizeCap` does. Lives
// as a child of the reply, on its thread.
class ArrivingReplyBody : public QObject {
  Q_OBJECT

 public:
  // Starts reading `reply`; call it right after the request is sent.
  static ArrivingReplyBody* attach(QNetworkReply* reply, qint64 maxBytes);
  static constexpr qint64 readChunkBytes = 256 * 1024;

  // The body once the reply finished: what arrived, with the little still unread; empty for a
  // reply that Qt closed (aborted).
  QByteArray take();
  qint64 received() const { return body_.size(); }
  qint64 reserved() const { return body_.capacity(); }
  // The most one read copied so far.
  qint64 largestRead() const { return largestRead_; }

 private:
  ArrivingReplyBody(QNetworkReply* reply, qint64 maxBytes);
  void reserveAnnounced();
  void readArrived();
  // Reads at most `readChunkBytes` of what waits; whether it read any.
  bool readOnce();

  QNetworkReply* reply_;
  qint64 maxBytes_;
  QByteArray body_;
  bool reserved_ = false;
  bool readQueued_ = false;
  qint64 largestRead_ = 0;
};
