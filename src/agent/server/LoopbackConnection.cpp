#include "agent/server/LoopbackConnection.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

bool connectionAddress(int socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length)) != 0)
    return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

// The port of an address of the kernel's socket table ("0100007F:2383").
int connectionTablePort(const QByteArray& address) {
  bool ok = false;
  const int port = address.mid(address.indexOf(':') + 1).toInt(&ok, 16);
  return ok ? port : -1;
}

}  // namespace

LoopbackConnection::LoopbackConnection(int socket, Clock::time_point firstByteBy,
                                       Clock::time_point requestBy,
                                       std::chrono::milliseconds writeLimit, std::string received)
    : socket_(socket),
      firstByteBy_(firstByteBy),
      requestBy_(requestBy),
      writeLimit_(writeLimit),
      received_(std::move(received)),
      gotByte_(!received_.empty()) {}

bool LoopbackConnection::holdsWholeRequest(const std::string& bytes) {
  const size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  const QByteArray head = QByteArray::fromStdString(bytes.substr(0, headEnd)).toLower();
  bool chunked = false;
  std::optional<qint64> length;
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") length = value.toLongLong();
    if (name == "transfer-encoding" && value.contains("chunked")) chunked = true;
    // The client sends its body only once told to go on, which the library does.
    if (name == "expect" && value == "100-continue") return true;
  }
  const size_t body = headEnd + 4;
  if (chunked)
    return bytes.size() >= body + 5 && bytes.compare(bytes.size() - 5, 5, "0\r\n\r\n") == 0;
  // A request that may carry a body but names no length would have the library wait for one
  // until the read limit: it stays here, and is cut there, without holding a worker.
  if (!length)
    return !head.startsWith("post") && !head.startsWith("put") && !head.startsWith("patch");
  return *length <= 0 || bytes.size() - body >= size_t(*length);
}

bool LoopbackConnection::waitFor(short events, Clock::time_point until) const {
  // Past the deadline only what has arrived by then is taken: a request queued behind others
  // that came whole in time is still served.
  const auto left = std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
  pollfd ready{socket_, events, 0};
  int result;
  do {
    result = ::poll(&ready, 1, int(std::min<long long>(left, 60'000)));
  } while (result < 0 && errno == EINTR);
  return result > 0 && (ready.revents & (events | POLLHUP | POLLERR)) != 0;
}

bool LoopbackConnection::is_readable() const {
  if (consumed_ < received_.size()) return true;
  return waitFor(POLLIN, gotByte_ ? requestBy_ : std::min(firstByteBy_, requestBy_));
}

bool LoopbackConnection::is_writable() const {
  return waitFor(POLLOUT, Clock::now() + writeLimit_);
}

ssize_t LoopbackConnection::read(char* ptr, size_t size) {
  if (consumed_ < received_.size()) {
    const size_t taken = std::min(size, received_.size() - consumed_);
    std::memcpy(ptr, received_.data() + consumed_, taken);
    consumed_ += taken;
    return ssize_t(taken);
  }
  if (!is_readable()) return -1;
  ssize_t received;
  do {
    received = ::recv(socket_, ptr, size, 0);
  } while (received < 0 && errno == EINTR);
  if (received > 0) gotByte_ = true;
  return received;
}

ssize_t LoopbackConnection::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t sent;
  do {
    sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void LoopbackConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
  connectionAddress(socket_, true, ip, port);
}

void LoopbackConnection::get_local_ip_and_port(std::string& ip, int& port) const {
  connectionAddress(socket_, false, ip, port);
}

std::optional<uid_t> LoopbackConnection::peerUid(int socket) {
  std::string ip;
  int remotePort = -1;
  int localPort = -1;
  if (!connectionAddress(socket, true, ip, remotePort) ||
      !connectionAddress(socket, false, ip, localPort))
    return std::nullopt;
  // The peer's end of the connection: its local port is our remote one and the other way round.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    file.readLine();  // the heading
    while (!file.atEnd()) {
      const QList<QByteArray> fields = file.readLine().simplified().split(' ');
      if (fields.size() < 8) continue;
      if (connectionTablePort(fields[1]) != remotePort ||
          connectionTablePort(fields[2]) != localPort)
        continue;
      bool ok = false;
      const uint uid = fields[7].toUInt(&ok);
      if (ok) return uid_t(uid);
    }
  }
  return std::nullopt;
}
