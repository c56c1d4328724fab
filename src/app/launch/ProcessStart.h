#pragma once

#include <optional>

// How long this process has been running, from the kernel's record of its start (in clock
// ticks, so to about 10 ms), not from when main() began: loading the program's libraries
// counts too.
namespace ProcessStart {

// Whole milliseconds since the process started; none where /proc cannot tell.
std::optional<long long> elapsedMSecs();

}  // namespace ProcessStart
