#pragma once

#include <QtGlobal>

// The one activation counter of all owners: tab ids and activation numbers come from it, so
// they compare across owners. Wraps at 2^64 without error.
struct SidePanelClock {
  quint64 last = 0;
  quint64 advance() { return ++last; }
};
