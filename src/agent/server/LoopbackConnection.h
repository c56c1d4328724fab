#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

// One accepted connection of the loopback action server, as the HTTP library reads it: first
// the bytes the server gathered before it handed the connection to a worker (`received`, its
// whole request), then the socket, where the first byte must come within `firstByteBy` and the
// whole request (headers and body) within `requestBy`, both counted from the accept. Writing
// the reply waits at most `writeLimit` per write. The stream does not own the socket. One
// worker thread.
class LoopbackConnection final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  LoopbackConnection(int socket, Clock::time_point firstByteBy, Clock::time_point requestBy,
                     std::chrono::milliseconds writeLimit, std::string received = {});

  // Whether `bytes`, the start of a connection, hold a whole request: its head and the body its
  // Content-Length announces (or, chunked, up to the last chunk); a head that expects
  // "100-continue" is whole as it stands, since its body follows only the answer to it.
  static bool holdsWholeRequest(const std::string& bytes);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return socket_; }

  // The user id of the process at the other end of a loopback TCP connection, from the kernel's
  // socket table; none when the table cannot be read or holds no such connection.
  static std::optional<uid_t> peerUid(int socket);

 private:
  bool waitFor(short events, Clock::time_point until) const;

  int socket_;
  Clock::time_point firstByteBy_;
  Clock::time_point requestBy_;
  std::chrono::milliseconds writeLimit_;
  std::string received_;
  size_t consumed_ = 0;
  bool gotByte_ = false;
};
