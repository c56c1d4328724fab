#include "platform/HttpStreamSocket.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace {

// A status line, a header line or a chunk's size line longer than this is not HTTP.
constexpr qsizetype kLineLimit = 64 * 1024;
// Nor are headers longer than this in all.
constexpr qsizetype kHeadersLimit = 256 * 1024;

// Headers this exchange writes itself: the connection is its own and closes after one response,
// whose body comes as sent (no compression asked for).
bool isOwnHeader(const QByteArray& name) {
  static const QList<QByteArray> own = {
      "host", "content-length", "connection", "transfer-encoding", "accept-encoding", "keep-alive"};
  return own.contains(name.toLower());
}

}  // namespace

HttpStreamSocket::HttpStreamSocket(QObject* parent) : QObject(parent) {}

HttpStreamSocket::~HttpStreamSocket() = default;

void HttpStreamSocket::send(const QNetworkRequest& request, const QByteArray& verb,
                            const QByteArray& body, QNetworkCookieJar* cookies) {
  url_ = request.url();
  cookies_ = cookies;
  headRequest_ = verb == "HEAD";
  const QString scheme = url_.scheme().toLower();
  const bool encrypted = scheme == QLatin1String("https");
  if ((!encrypted && scheme != QLatin1String("http")) || url_.host().isEmpty()) {
    const QString failure = QStringLiteral("Protocol \"%1\" is unknown").arg(url_.scheme());
    QMetaObject::invokeMethod(
        this, [this, failure] { end(failure); }, Qt::QueuedConnection);
    return;
  }
  const int defaultPort = encrypted ? 443 : 80;
  const int port = url_.port(defaultPort);

  QByteArray target =
      url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  if (port != defaultPort) host += ':' + QByteArray::number(port);

  QByteArray head = verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  bool hasAgent = false;
  bool hasCookie = false;
  for (const QByteArray& name : request.rawHeaderList()) {
    if (isOwnHeader(name)) continue;
    const QByteArray lower = name.toLower();
    hasAgent = hasAgent || lower == "user-agent";
    hasCookie = hasCookie || lower == "cookie";
    head += name + ": " + request.rawHeader(name) + "\r\n";
  }
  // What Qt's own requests say, for servers that turn away a request naming no agent.
  if (!hasAgent) head += "User-Agent: Mozilla/5.0\r\n";
  if (cookies_ && !hasCookie) {
    QList<QByteArray> pairs;
    for (const QNetworkCookie& cookie : cookies_->cookiesForUrl(url_))
      pairs.append(cookie.toRawForm(QNetworkCookie::NameAndValueOnly));
    if (!pairs.isEmpty()) head += "Cookie: " + pairs.join("; ") + "\r\n";
  }
  if (!body.isEmpty() || verb == "POST" || verb == "PUT")
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  requestBytes_ = head + body;

  QAbstractSocket* socket = nullptr;
  if (encrypted) {
    auto* ssl = new QSslSocket(this);
    QSslConfiguration configuration = ssl->sslConfiguration();
    configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    ssl->setSslConfiguration(configuration);
    connect(ssl, &QSslSocket::encrypted, this, &HttpStreamSocket::writeRequest);
    socket = ssl;
  } else {
    socket = new QTcpSocket(this);
    connect(socket, &QAbstractSocket::connected, this, &HttpStreamSocket::writeRequest);
  }
  socket_ = socket;
  connect(socket, &QAbstractSocket::readyRead, this, &HttpStreamSocket::readSocket);
  connect(socket, &QAbstractSocket::bytesWritten, this, &HttpStreamSocket::activity);
  connect(socket, &QAbstractSocket::disconnected, this, &HttpStreamSocket::socketClosed);
  connect(socket, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
              socketClosed();
              return;
            }
            if (ended_ || !socket_) return;
            const QString failure = socket_->errorString();
            readSocket();
            end(failure);
          });
  if (encrypted)
    static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url_.host(), quint16(port));
  else
    socket->connectToHost(url_.host(), quint16(port));
}

void HttpStreamSocket::abort() {
  end(QStringLiteral("Operation canceled"));
}

QByteArray HttpStreamSocket::rawHeader(QByteArrayView name) const {
  const QByteArray lower = name.toByteArray().toLower();
  QByteArray value;
  bool found = false;
  for (const auto& [key, text] : headers_) {
    if (key != lower) continue;
    if (found) value += ", ";
    value += text;
    found = true;
  }
  return value;
}

void HttpStreamSocket::writeRequest() {
  if (ended_ || !socket_) return;
  socket_->write(std::exchange(requestBytes_, {}));
}

void HttpStreamSocket::readSocket() {
  if (ended_ || !socket_) return;
  const QByteArray bytes = socket_->readAll();
  if (bytes.isEmpty()) return;
  buffer_ += bytes;
  emit activity();
  if (ended_) return;
  const bool wellFormed = parse();
  if (headersArrived_) {
    headersArrived_ = false;
    emit headersReceived();
    if (ended_) return;
  }
  if (!body_.isEmpty()) {
    emit readyRead();
    if (ended_) return;
  }
  if (!wellFormed) {
    end(QStringLiteral("Invalid HTTP response"));
  } else if (state_ == State::done) {
    end(std::nullopt);
  }
}

void HttpStreamSocket::socketClosed() {
  if (ended_) return;
  readSocket();
  if (ended_) return;
  // A body that runs to the connection's end is whole when it closes; any other is cut short.
  if (state_ == State::bodyToClose) {
    end(std::nullopt);
    return;
  }
  end(QStringLiteral("Connection closed"));
}

std::optional<QByteArray> HttpStreamSocket::takeLine() {
  const qsizetype at = buffer_.indexOf('\n');
  if (at < 0) return std::nullopt;
  QByteArray line = buffer_.first(at);
  buffer_.remove(0, at + 1);
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

bool HttpStreamSocket::parse() {
  for (;;) {
    switch (state_) {
      case State::chunkData:
      case State::lengthBody: {
        const qint64 taken = std::min<qint64>(remaining_, buffer_.size());
        if (taken == 0) return true;
        if (body_.isEmpty() && taken == buffer_.size()) {
          body_ = std::exchange(buffer_, {});
        } else {
          body_ += buffer_.first(taken);
          buffer_.remove(0, taken);
        }
        remaining_ -= taken;
        if (remaining_ == 0) state_ = state_ == State::chunkData ? State::chunkEnd : State::done;
        continue;
      }
      case State::bodyToClose:
        body_ += std::exchange(buffer_, {});
        return true;
      case State::done:
        buffer_.clear();
        return true;
      default:
        break;
    }
    const std::optional<QByteArray> line = takeLine();
    if (!line) return buffer_.size() <= kLineLimit;
    switch (state_) {
      case State::statusLine: {
        const QList<QByteArray> parts = line->split(' ');
        bool isNumber = false;
        const int code = parts.size() >= 2 ? parts[1].toInt(&isNumber) : 0;
        if (!line->startsWith("HTTP/1.") || !isNumber || code < 100 || code > 999) return false;
        // An interim answer (100 Continue and the like) is followed by the real one.
        if (code < 200 && code != 101) {
          state_ = State::interimHeaders;
        } else {
          status_ = code;
          state_ = State::headers;
        }
        break;
      }
      case State::interimHeaders:
        if (line->isEmpty()) state_ = State::statusLine;
        break;
      case State::headers: {
        if (line->isEmpty()) {
          if (!startBody()) return false;
          break;
        }
        headerBytes_ += int(line->size());
        const qsizetype colon = line->indexOf(':');
        if (colon <= 0 || headerBytes_ > kHeadersLimit) return false;
        headers_.append(
            {line->first(colon).trimmed().toLower(), line->sliced(colon + 1).trimmed()});
        break;
      }
      case State::chunkSize: {
        const qsizetype extension = line->indexOf(';');
        bool isNumber = false;
        const qint64 size =
            (extension < 0 ? *line : line->first(extension)).trimmed().toLongLong(&isNumber, 16);
        if (!isNumber || size < 0) return false;
        remaining_ = size;
        state_ = size == 0 ? State::trailers : State::chunkData;
        break;
      }
      case State::chunkEnd:
        if (!line->isEmpty()) return false;
        state_ = State::chunkSize;
        break;
      case State::trailers:
        if (line->isEmpty()) state_ = State::done;
        break;
      default:
        break;
    }
  }
}

bool HttpStreamSocket::startBody() {
  headersArrived_ = true;
  if (cookies_) {
    QList<QNetworkCookie> set;
    for (const auto& [name, value] : std::as_const(headers_))
      if (name == "set-cookie") set += QNetworkCookie::parseCookies(value);
    if (!set.isEmpty()) cookies_->setCookiesFromUrl(set, url_);
  }
  if (headRequest_ || status_ == 204 || status_ == 304) {
    state_ = State::done;
    return true;
  }
  if (rawHeader("transfer-encoding").toLower().contains("chunked")) {
    state_ = State::chunkSize;
    return true;
  }
  const QByteArray length = rawHeader("content-length");
  if (length.isEmpty()) {
    state_ = State::bodyToClose;
    return true;
  }
  bool isNumber = false;
  remaining_ = length.toLongLong(&isNumber);
  if (!isNumber || remaining_ < 0) return false;
  state_ = remaining_ == 0 ? State::done : State::lengthBody;
  return true;
}

void HttpStreamSocket::end(std::optional<QString> failure) {
  if (ended_) return;
  ended_ = true;
  state_ = State::done;
  failure_ = std::move(failure);
  if (socket_) {
    QAbstractSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  emit finished();
}
