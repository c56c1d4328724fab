#pragma once

#include "web/host/PanelHosts.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

struct PanelOwner;
struct SidePanelState;
struct SidePanelTab;

// A copy of every session's side-panel tabs, as the agent sees them, for the chat request
// builders on other threads. The store replaces it after each change on the main thread; the
// lock is held only to swap or copy the map.
class SidePanelCapsMirror {
 public:
  // `apiBase` gives the API base text against which tab addresses are judged.
  SidePanelCapsMirror(PanelHosts hosts, std::function<QString()> apiBase);

  // Rebuilds the copy from the store's whole map; project and document owners are skipped.
  void update(const QHash<PanelOwner, SidePanelState>& states);
  // The session's entries in tab order; empty for no session or no entry. Any thread.
  QList<QJsonObject> tabs(const std::optional<QString>& sessionId) const;
  // Whether some entry of the session is a web tab. Any thread.
  bool hasWebTab(const std::optional<QString>& sessionId) const;

  // {"id", "kind", "origin", "title", "active"} of one tab.
  QJsonObject tabEntry(const SidePanelTab& tab, const std::optional<QString>& activeId) const;

 private:
  const PanelHosts hosts_;
  const std::function<QString()> apiBase_;
  mutable QMutex lock_;
  QHash<QString, QList<QJsonObject>> bySession_;
};
