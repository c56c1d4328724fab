#pragma once

#include "web/host/SidePanelKind.h"
#include "web/sidepanel/SidePanelOpener.h"

#include <QString>

#include <optional>

// One tab of an owner's side panel. `kzqToken` and `aiOperating` live in memory only.
struct SidePanelTab {
  QString id;   // "t" and the store clock's value at creation; never stored
  QString key;  // kind raw value, ":" and what it shows; one tab per key and owner
  SidePanelKind kind = SidePanelKind::web;
  QString url;  // a page address, or a local path for file and excel tabs
  QString title;
  SidePanelOpener opener = SidePanelOpener::server;
  quint64 activatedSeq = 0;
  bool isolated = false;
  std::optional<QString> kzqToken;
  bool aiOperating = false;

  friend bool operator==(const SidePanelTab&, const SidePanelTab&) = default;

  // What the tab bar and the agent's tab list show: a file's name, "云电脑", else the title,
  // the page's host or the address itself.
  QString displayTitle() const;
};
