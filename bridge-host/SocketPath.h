#pragma once

#include <string>

// The app's bridge socket: `$XDG_DATA_HOME/Velto/bridge.sock`, where XDG_DATA_HOME
// defaults to `$HOME/.local/share` and a relative value is ignored, as the app does.
std::string defaultSocketPath();

// The path after the first "--socket" argument; the default path when there is none or
// "--socket" is the last argument. Every other argument (the browser adds its own) is ignored.
std::string socketPathFromArguments(int argc, const char* const* argv);
