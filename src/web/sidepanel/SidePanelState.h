#pragma once

#include "web/sidepanel/SidePanelTab.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct SidePanelClock;

// One owner's panel: its tabs in bar order, the active tab and whether the panel shows.
struct SidePanelState {
  // Tabs per owner as a rule; more stay only when none of the others may go.
  static constexpr qsizetype kTabLimit = 8;

  using EvictPredicate = std::function<bool(const SidePanelTab&)>;

  // What an insert asks for; the id comes from the clock.
  struct NewTab {
    QString key;
    SidePanelKind kind = SidePanelKind::web;
    QString url;
    QString title;
    SidePanelOpener opener = SidePanelOpener::server;
    std::optional<QString> kzqToken;
    bool isolated = false;
    bool activate = true;
  };
  struct InsertResult {
    QString id;
    bool created = false;
    QList<SidePanelTab> evicted;  // in eviction order
  };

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
  // As activate(), but the panel's visibility stays what it was.
  bool activateKeepingVisibility(const QString& id, SidePanelClock& clock);
  // Removes the tab; when it was active its right-hand neighbour (or the new last tab) becomes
  // active. The removed tab, or none when no tab has that id.
  std::optional<SidePanelTab> remove(const QString& id, SidePanelClock& clock);

  // A key the owner has refreshes that tab in place (url, title, kind; the token only when one
  // is given). A new key gets a fresh id at the end; beyond kTabLimit the least recently
  // activated tab that is neither active nor new and that `canEvict` allows goes, repeatedly.
  InsertResult insert(const NewTab& tab, SidePanelClock& clock, const EvictPredicate& canEvict);

  // Moves a tab; the target is clamped into the list, an unknown source does nothing.
  void move(qsizetype from, qsizetype to);
  // Hides the panel, or shows it when there is a tab to show.
  void setVisible(bool shown);
  void setURL(const QString& id, const QString& url);
  void setTitle(const QString& id, const QString& title);
  // Points a file tab at another file: url, key "file:" + path and title follow.
  void retargetFile(const QString& id, const QString& path, const QString& title);
  // Puts `tab` (kept whole, id included) at the end in place of the file's plain tabs and
  // activates it; no limit applies.
  void replaceFileTabs(const QString& path, const SidePanelTab& tab, SidePanelClock& clock);

 private:
  SidePanelTab* mutableTab(const QString& id);
};
