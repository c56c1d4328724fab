#pragma once

#include <QtGlobal>

// The system's monotonic clock: milliseconds from an arbitrary start, never moved by a change of
// the wall clock. Times that measure a span (a reply's "用时") are read on it.
namespace MonotonicClock {

qint64 nowMSecs();

}  // namespace MonotonicClock
