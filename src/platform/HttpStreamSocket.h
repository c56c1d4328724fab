#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <utility>

class QAbstractSocket;
class QNetworkCookieJar;
class QNetworkRequest;

// One HTTP/1.1 exchange over a connection of its own, read on the thread that sent it. A long
// response body that comes in many small pieces (an event stream) then costs one read per piece;
// through Qt's network thread each piece took several reads, a wake-up of that thread and a
// queued call back.
class HttpStreamSocket : public QObject {
  Q_OBJECT

 public:
  explicit HttpStreamSocket(QObject* parent = nullptr);
  ~HttpStreamSocket() override;

  // Sends `verb` with `body` to the request's address (http or https), with the request's raw
  // headers and the jar's cookies for that address; cookies the response sets go into the jar.
  void send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
            QNetworkCookieJar* cookies = nullptr);
  // Ends the exchange at once, as failed ("Operation canceled"), unless it has ended.
  void abort();

  // The response's status, 0 until its headers have come.
  int status() const { return status_; }
  // A response header's value by its name in any case; several of one name are joined by ", ".
  QByteArray rawHeader(QByteArrayView name) const;
  // The body's bytes that came since the last call, with any chunked framing taken off.
  QByteArray readAll() { return std::exchange(body_, {}); }
  bool hasEnded() const { return ended_; }
  // Why the exchange failed: the connection, its encryption, a response cut short or not
  // HTTP, an abort. None for a whole response, whatever its status.
  const std::optional<QString>& failure() const { return failure_; }

 signals:
  // Bytes went out or came in.
  void activity();
  // status() and rawHeader() answer from now on.
  void headersReceived();
  void readyRead();
  // Once, after the last readyRead; the object may then be deleted.
  void finished();

 private:
  enum class State {
    statusLine,
    interimHeaders,
    headers,
    chunkSize,
    chunkData,
    chunkEnd,
    trailers,
    lengthBody,
    bodyToClose,
    done
  };

  void writeRequest();
  void readSocket();
  void socketClosed();
  // Reads what the buffer holds as far as it can; false once the response is not HTTP.
  bool parse();
  std::optional<QByteArray> takeLine();
  bool startBody();
  void end(std::optional<QString> failure);

  QPointer<QAbstractSocket> socket_;
  QPointer<QNetworkCookieJar> cookies_;
  QUrl url_;
  QByteArray requestBytes_;
  QByteArray buffer_;
  QByteArray body_;
  QList<std::pair<QByteArray, QByteArray>> headers_;
  State state_ = State::statusLine;
  qint64 remaining_ = 0;
  int status_ = 0;
  int headerBytes_ = 0;
  bool headRequest_ = false;
  bool headersArrived_ = false;
  bool ended_ = false;
  std::optional<QString> failure_;
};
