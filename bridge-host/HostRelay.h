#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ChunkAssembler.h"

// Bodies read from either link must be 1 to 2 MiB long.
inline constexpr std::uint32_t kMaxFrameBytes = 2 * 1024 * 1024;

// Relays frames between the extension (standard input and output) and the app's bridge
// socket, one thread per direction. Either direction ending ends the whole process with
// exit code 0: neither side can be served without the other.
class HostRelay {
 public:
  HostRelay(int socketFd, int extensionInFd, int extensionOutFd);

  // Starts the app-to-extension thread and runs the extension-to-app loop on this one.
  [[noreturn]] void run();

 private:
  [[noreturn]] void relaySocketToExtension();
  void relayExtensionToSocket();
  // False when the socket write failed.
  bool forwardChunk(const nlohmann::json& message);

  // Logs why the relay ended and exits; a second caller waits for the first one's exit.
  [[noreturn]] static void endHost(std::string_view message);

  int socketFd_;
  int extensionInFd_;
  int extensionOutFd_;
  // Used by the extension-to-app thread only.
  ChunkAssembler assembler_;
};
