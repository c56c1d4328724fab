#pragma once

#include <QString>

// Where one session lives: its project container and its bound local folder, each the empty
// text when unknown.
struct SessionScopeSeed {
  QString containerId;
  QString sessionFolder;

  friend bool operator==(const SessionScopeSeed&, const SessionScopeSeed&) = default;
};
