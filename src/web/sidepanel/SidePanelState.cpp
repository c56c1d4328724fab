#include "web/sidepanel/SidePanelState.h"

#include "web/host/NfcText.h"
#include "web/sidepanel/SidePanelClock.h"

#include <algorithm>

namespace {

qsizetype sidePanelIndexOf(const QList<SidePanelTab>& tabs, const QString& id) {
  for (qsizetype i = 0; i < tabs.size(); ++i)
    if (sameNfcText(tabs[i].id, id)) return i;
  return -1;
}

}  // namespace

const SidePanelTab* SidePanelState::activeTab() const {
  return activeId ? tab(*activeId) : nullptr;
}

const SidePanelTab* SidePanelState::tab(const QString& id) const {
  const qsizetype index = sidePanelIndexOf(tabs, id);
  return index < 0 ? nullptr : &tabs[index];
}

const SidePanelTab* SidePanelState::tabWithKey(const QString& key) const {
  for (const SidePanelTab& candidate : tabs)
    if (sameNfcText(candidate.key, key)) return &candidate;
  return nullptr;
}

void SidePanelState::activateAt(qsizetype index, SidePanelClock& clock) {
  const quint64 seq = clock.advance();
  tabs[index].activatedSeq = seq;
  activeId = tabs[index].id;
  visible = true;
}

bool SidePanelState::activate(const QString& id, SidePanelClock& clock) {
  const qsizetype index = sidePanelIndexOf(tabs, id);
  if (index < 0) return false;
  activateAt(index, clock);
  return true;
}

std::optional<SidePanelTab> SidePanelState::remove(const QString& id, SidePanelClock& clock) {
  const qsizetype index = sidePanelIndexOf(tabs, id);
  if (index < 0) return std::nullopt;
  SidePanelTab removed = tabs.takeAt(index);
  if (activeId && sameNfcText(*activeId, removed.id)) {
    if (tabs.isEmpty())
      activeId.reset();
    else
      activateAt(std::min(index, tabs.size() - 1), clock);
  }
  if (tabs.isEmpty()) visible = false;
  return removed;
}

bool SidePanelState::activateKeepingVisibility(const QString& id, SidePanelClock& clock) {
  const bool wasVisible = visible;
  const bool found = activate(id, clock);
  visible = wasVisible;
  return found;
}

SidePanelTab* SidePanelState::mutableTab(const QString& id) {
  const qsizetype index = sidePanelIndexOf(tabs, id);
  return index < 0 ? nullptr : &tabs[index];
}

SidePanelState::InsertResult SidePanelState::insert(const NewTab& tab, SidePanelClock& clock,
                                                    const EvictPredicate& canEvict) {
  for (qsizetype i = 0; i < tabs.size(); ++i) {
    if (!sameNfcText(tabs[i].key, tab.key)) continue;
    SidePanelTab& existing = tabs[i];
    existing.url = tab.url;
    existing.title = tab.title;
    existing.kind = tab.kind;
    if (tab.kzqToken) existing.kzqToken = tab.kzqToken;
    if (tab.activate) activateAt(i, clock);
    return {existing.id, false, {}};
  }

  const quint64 seq = clock.advance();
  SidePanelTab created;
  created.id = QStringLiteral("t") + QString::number(seq);
  created.key = tab.key;
  created.kind = tab.kind;
  created.url = tab.url;
  created.title = tab.title;
  created.opener = tab.opener;
  created.activatedSeq = tab.activate ? seq : 0;
  created.isolated = tab.isolated;
  created.kzqToken = tab.kzqToken;
  tabs.append(created);
  if (tab.activate) {
    activeId = created.id;
    visible = true;
  } else if (!activeId) {
    activeId = created.id;
  }

  InsertResult result{created.id, true, {}};
  while (tabs.size() > kTabLimit) {
    const SidePanelTab* victim = nullptr;
    for (const SidePanelTab& candidate : tabs) {
      if (sameNfcText(candidate.id, created.id)) continue;
      if (activeId && sameNfcText(candidate.id, *activeId)) continue;
      if (canEvict && !canEvict(candidate)) continue;
      if (!victim || candidate.activatedSeq < victim->activatedSeq) victim = &candidate;
    }
    if (!victim) break;
    const SidePanelTab evicted = *victim;
    tabs.removeIf([&](const SidePanelTab& t) { return sameNfcText(t.id, evicted.id); });
    result.evicted.append(evicted);
  }
  return result;
}

void SidePanelState::move(qsizetype from, qsizetype to) {
  if (from < 0 || from >= tabs.size()) return;
  SidePanelTab moved = tabs.takeAt(from);
  tabs.insert(std::clamp<qsizetype>(to, 0, tabs.size()), std::move(moved));
}

void SidePanelState::setVisible(bool shown) {
  visible = shown && !tabs.isEmpty();
}

void SidePanelState::setURL(const QString& id, const QString& url) {
  if (SidePanelTab* target = mutableTab(id)) target->url = url;
}

void SidePanelState::setTitle(const QString& id, const QString& title) {
  if (SidePanelTab* target = mutableTab(id)) target->title = title;
}

void SidePanelState::retargetFile(const QString& id, const QString& path, const QString& title) {
  SidePanelTab* target = mutableTab(id);
  if (!target) return;
  target->url = path;
  target->key = QStringLiteral("file:") + path;
  target->title = title;
}

void SidePanelState::replaceFileTabs(const QString& path, const SidePanelTab& tab,
                                     SidePanelClock& clock) {
  const QString key = QStringLiteral("file:") + path;
  tabs.removeIf([&](const SidePanelTab& t) { return sameNfcText(t.key, key); });
  tabs.append(tab);
  activateAt(tabs.size() - 1, clock);
}
