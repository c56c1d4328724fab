#include "BridgeSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "HostLog.h"
#include "platform/bridgewire/SocketPath.h"

int connectBridgeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() > kMaxSocketPathBytes) {
    logHostError("socket 路径过长：" + path);
    ::close(fd);
    return -1;
  }
  // An empty path would name Linux's abstract socket namespace, not a file.
  if (path.empty()) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
