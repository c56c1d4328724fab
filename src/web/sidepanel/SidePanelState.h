#pragma once

#include "web/sidepanel/SidePanelTab.h"

#include <QList>
#include <QString>

#include <optional>

struct SidePanelClock;

// One owner's panel: its tabs in bar order, the active tab and whether the panel shows.
struct SidePanelState {
  QList<SidePanelTab> tabs;
  std::optional<QString> activeId;
  bool visible = false;

  friend bool operator==(const SidePanelState&, const SidePanelState&) = default;

  // Lookups are linear and the first match wins; ids and keys compare after NFC.
  const SidePanelTab* activeTab() const;
  const SidePanelTab* tab(const QString& id) const;
  const SidePanelTab* tabWithKey(const QString& key) const;

  // Stamps the tab at `index` (which exists) with the next clock value, makes it active and the
  // panel visible.
  void activateAt(qsizetype index, SidePanelClock& clock);
  // Activates the first tab with that id; false (and nothing changes) when there is none.
  bool activate(const QString& id, SidePanelClock& clock);
  // Removes the tab; when it was active its right-hand neighbour (or the new last tab) becomes
  // active. The removed tab, or none when no tab has that id.
  std::optional<SidePanelTab> remove(const QString& id, SidePanelClock& clock);
};
