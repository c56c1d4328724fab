// velto-bridge-host: started by a Chromium-family browser for the Velto extension; relays
// length-prefixed JSON frames between the extension and the Velto app's bridge socket.
#include <unistd.h>

#include <csignal>
#include <string>

#include "BridgeSocket.h"
#include "HostLog.h"
#include "HostRelay.h"
#include "platform/bridgewire/SocketPath.h"

int main(int argc, char** argv) {
  // A side that went away must show as a failed write, not kill the host.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string path = socketPathFromArguments(argc, argv);
  const int socketFd = connectBridgeSocket(path);
  if (socketFd < 0) {
    logHostError("Velto 未运行或 socket 不存在：" + path);
    return 1;
  }
  HostRelay relay(socketFd, STDIN_FILENO, STDOUT_FILENO);
  relay.run();
}
