// One HTTP/1.1 exchange against a loopback server that answers with scripted bytes, written in
// the pieces a real stream comes in: what is sent, how each body framing ends, and the answers
// that are not whole or not HTTP.
#include "platform/HttpStreamSocket.h"

#include "support/ClosedPort.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Accepts one connection, keeps what it is sent and, once the request's head has come, writes
// the given pieces 5 ms apart; then closes the connection when asked to.
class ScriptedServer {
 public:
  ScriptedServer(QList<QByteArray> pieces, bool closeAfter)
      : pieces_(std::move(pieces)), closeAfter_(closeAfter) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      client_ = server_.nextPendingConnection();
      QObject::connect(client_, &QTcpSocket::readyRead, [this] {
        received += client_->readAll();
        if (!started_ && received.contains("\r\n\r\n")) {
          started_ = true;
          writeNext();
        }
      });
    });
  }

  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

  QByteArray received;

  // Every piece is written and, when asked, the connection closed: nothing more will come.
  bool wroteAll() const { return next_ == pieces_.size() && (!closeAfter_ || closed_); }

 private:
  void writeNext() {
    if (!client_) return;
    if (next_ < pieces_.size()) {
      client_->write(pieces_[next_++]);
      client_->flush();
      QTimer::singleShot(5, &server_, [this] { writeNext(); });
    } else if (closeAfter_) {
      client_->disconnectFromHost();
      closed_ = true;
    }
  }

  QTcpServer server_;
  QPointer<QTcpSocket> client_;
  QList<QByteArray> pieces_;
  qsizetype next_ = 0;
  bool closeAfter_;
  bool started_ = false;
  bool closed_ = false;
};

struct StreamOutcome {
  int status = 0;
  QByteArray body;
  std::optional<QString> failure;
  int finished = 0;
  int readyReads = 0;
};

StreamOutcome runExchange(HttpStreamSocket& stream, const QString& url,
                          QNetworkCookieJar* jar = nullptr) {
  StreamOutcome outcome;
  QObject::connect(&stream, &HttpStreamSocket::readyRead, [&] {
    ++outcome.readyReads;
    outcome.body += stream.readAll();
  });
  QObject::connect(&stream, &HttpStreamSocket::finished, [&] { ++outcome.finished; });
  QNetworkRequest request{QUrl(url)};
  request.setRawHeader("X-Client-OS", "macos");
  stream.send(request, "POST", R"({"q":1})", jar);
  EXPECT_TRUE(waitUntil([&] { return outcome.finished > 0; })) << url.toStdString();
  outcome.status = stream.status();
  outcome.failure = stream.failure();
  return outcome;
}

TEST(HttpStreamSocket, ReadsEachBodyFramingToItsEnd) {
  const QByteArray chunkedHead =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    QList<QByteArray> pieces;
    bool closeAfter;
    int status;
    QByteArray body;
    std::optional<QString> failure;
  } cases[] = {
      {"chunked, cut inside size lines, data and line ends",
       {chunkedHead + "e\r", "\ndata: {\"a\":1}\n\r", "\ne", ";ext=1\r\ndata: {\"b\":", "2}\n\r\n",
        "0\r\nX-Trailer: 1\r\n\r\n"},
       false,
       200,
       "data: {\"a\":1}\ndata: {\"b\":2}\n",
       std::nullopt},
      {"a length, whole without waiting for the close",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", "56789"},
       false,
       200,
       "0123456789",
       std::nullopt},
      {"no length: the body runs to the close",
       {"HTTP/1.0 200 OK\r\n\r\nfirst ", "second"},
       true,
       200,
       "first second",
       std::nullopt},
      {"an interim answer before the real one",
       {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"},
       false,
       201,
       "ok",
       std::nullopt},
      {"an error status with its whole body is an answer, not a failure",
       {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 15\r\n\r\n{\"detail\":\"x\"}\n"},
       false,
       500,
       "{\"detail\":\"x\"}\n",
       std::nullopt},
      {"a chunked body cut short keeps what came and fails",
       {chunkedHead + "6\r\nhello\n\r\n", "20\r\nnever fin"},
       true,
       200,
       "hello\nnever fin",
       QStringLiteral("Connection closed")},
      {"a length not reached before the close fails",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
       true,
       200,
       "short",
       QStringLiteral("Connection closed")},
      {"not HTTP",
       {"SSH-2.0-OpenSSH_9.2\r\n"},
       false,
       0,
       "",
       QStringLiteral("Invalid HTTP response")},
      {"a chunk size that is not a number",
       {chunkedHead + "zz\r\nabc\r\n"},
       false,
       200,
       "",
       QStringLiteral("Invalid HTTP response")},
      {"a header line without a name",
       {"HTTP/1.1 200 OK\r\n: value\r\n\r\n"},
       false,
       200,
       "",
       QStringLiteral("Invalid HTTP response")},
      {"a status line never ended",
       {"HTTP/1.1 200 " + QByteArray(70 * 1024, 'x')},
       false,
       0,
       "",
       QStringLiteral("Invalid HTTP response")},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.pieces, c.closeAfter);
    HttpStreamSocket stream;
    const StreamOutcome outcome = runExchange(stream, server.url("/chat"));
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.body, c.body) << c.name;
    EXPECT_EQ(outcome.failure, c.failure) << c.name;
    // The loop runs on until the server has sent all it had: a second "finished" would show here.
    EXPECT_TRUE(waitUntil([&] { return server.wroteAll(); })) << c.name;
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.finished, 1) << c.name;
  }
}

TEST(HttpStreamSocket, SendsTheRequestWithItsHeadersCookiesAndBodyAndKeepsTheCookiesSet) {
  ScriptedServer server(
      {"HTTP/1.1 200 OK\r\nSet-Cookie: route=b7; Path=/\r\nx-round-in-flight: 1\r\n"
       "X-Multi: a\r\nx-multi: b\r\nContent-Length: 0\r\n\r\n"},
      false);
  QNetworkCookieJar jar;
  const QUrl address(server.url("/api/chat?x=%E4%B8%AD&y=1"));
  jar.setCookiesFromUrl({QNetworkCookie("session", "s1")}, address);
  HttpStreamSocket stream;
  const StreamOutcome outcome = runExchange(stream, address.toString(), &jar);
  ASSERT_EQ(outcome.failure, std::nullopt);

  const QList<QByteArray> lines = server.received.split('\n');
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0], "POST /api/chat?x=%E4%B8%AD&y=1 HTTP/1.1\r");
  for (const QByteArray& expected :
       {QByteArray("Host: 127.0.0.1:") + QByteArray::number(address.port()) + "\r",
        QByteArray("X-Client-OS: macos\r"), QByteArray("Cookie: session=s1\r"),
        QByteArray("Content-Length: 7\r"), QByteArray("Connection: close\r")})
    EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
  EXPECT_TRUE(server.received.endsWith("\r\n\r\n{\"q\":1}"));
  EXPECT_FALSE(server.received.toLower().contains("accept-encoding"));

  EXPECT_EQ(stream.rawHeader("X-Round-In-Flight"), "1");
  EXPECT_EQ(stream.rawHeader("x-MULTI"), "a, b");
  EXPECT_EQ(stream.rawHeader("X-Absent"), QByteArray());
  bool routeKept = false;
  for (const QNetworkCookie& cookie : jar.cookiesForUrl(address))
    routeKept = routeKept || (cookie.name() == "route" && cookie.value() == "b7");
  EXPECT_TRUE(routeKept);
}

TEST(HttpStreamSocket, EndsOnceWhenAbortedRefusedUntrustedOrAskedForAnotherScheme) {
  {
    // Headers came, the body never ends: the abort ends it at once.
    ScriptedServer server({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
                          false);
    HttpStreamSocket stream;
    int finished = 0;
    QByteArray body;
    QObject::connect(&stream, &HttpStreamSocket::finished, [&] { ++finished; });
    QObject::connect(&stream, &HttpStreamSocket::readyRead, [&] {
      body += stream.readAll();
      stream.abort();
    });
    stream.send(QNetworkRequest(QUrl(server.url("/"))), "POST", "{}");
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    stream.abort();
    // A second end, sent at once or queued, would have come by the end of this round of events.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(body, "abc");
    EXPECT_EQ(stream.failure(), QStringLiteral("Operation canceled"));
  }
  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  const quint16 port = closed.port();
  // A server whose certificate is not trusted (nor names this host) never gets the request.
  FakeService tls;
  ASSERT_TRUE(tls.start());
  const int tlsPort = tls.startTls();
  ASSERT_GT(tlsPort, 0);
  for (const QString& url : {QStringLiteral("http://127.0.0.1:%1/").arg(port),
                             QStringLiteral("https://127.0.0.1:%1/chat").arg(tlsPort),
                             QStringLiteral("ftp://127.0.0.1/"), QStringLiteral("http:///x")}) {
    HttpStreamSocket stream;
    const StreamOutcome outcome = runExchange(stream, url);
    EXPECT_EQ(outcome.finished, 1) << url.toStdString();
    EXPECT_TRUE(outcome.failure.has_value()) << url.toStdString();
    EXPECT_EQ(outcome.status, 0);
  }
  EXPECT_TRUE(tls.requests().isEmpty());
}

}  // namespace
