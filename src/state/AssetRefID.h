#pragma once

#include <QString>

// A reference to an item of the user's asset library.
struct AssetRefID {
  QString kind;
  QString refId;

  friend bool operator==(const AssetRefID&, const AssetRefID&) = default;
};
