#pragma once

#include "chat/engine/ContentHit.h"

#include <QList>

// What one full-text search of a bound folder gave: the best hits, the number of files it
// read, and whether it stopped before it had read every candidate.
struct ContentSearchResult {
  QList<ContentHit> hits;
  int scanned = 0;
  bool truncated = false;

  bool operator==(const ContentSearchResult&) const = default;
};
