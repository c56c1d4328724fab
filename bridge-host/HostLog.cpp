#include "HostLog.h"

#include <unistd.h>

#include <string>

#include "platform/bridgewire/FrameIO.h"

void logHostError(std::string_view message) {
  std::string line = "[velto-bridge-host] ";
  line.append(message);
  line.push_back('\n');
  writeAll(STDERR_FILENO, line);
}
