#pragma once

#include <cstddef>
#include <string>

// The longest socket path that fits this platform's unix address with its terminating NUL.
std::size_t maxSocketPathBytes();

// Connects a unix stream socket to the app's bridge socket at `path`; answers the
// descriptor, or -1 when the path is empty or too long (logged) or nothing listens there.
int connectBridgeSocket(const std::string& path);
