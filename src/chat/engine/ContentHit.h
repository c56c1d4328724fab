#pragma once

#include <QString>

// One file that the full-text search of a bound folder found: its path relative to the folder,
// the first line that holds a matched term (at most 80 characters and "…"; may be empty) and
// how many distinct search terms the file holds.
struct ContentHit {
  QString path;
  QString snippet;
  int matched = 0;

  bool operator==(const ContentHit&) const = default;
};
