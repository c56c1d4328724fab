#pragma once

#include <QString>

#include <optional>

// Where an H5 panel that the agent or the service asks for goes: shown now beside the session
// on screen, or kept for another session until the user opens it.
struct H5PanelPlacement {
  enum class Place { foreground, background };

  std::optional<QString> sessionId;
  Place place = Place::foreground;

  friend bool operator==(const H5PanelPlacement&, const H5PanelPlacement&) = default;

  // A requested id counts only when present and not empty; ids compare after NFC.
  static H5PanelPlacement decide(const std::optional<QString>& requested,
                                 const std::optional<QString>& current);
};
