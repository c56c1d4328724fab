#pragma once

#include <string_view>

// Writes "[velto-bridge-host] <message>\n" to standard error in one call, so that lines
// from the two relay threads never interleave.
void logHostError(std::string_view message);
