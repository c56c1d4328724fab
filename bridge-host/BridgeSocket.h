#pragma once

#include <string>

// Connects a unix stream socket to the app's bridge socket at `path`; answers the
// descriptor, or -1 when the path is empty or too long (logged) or nothing listens there.
int connectBridgeSocket(const std::string& path);
