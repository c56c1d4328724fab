#include "web/sidepanel/SidePanelState.h"

#include "web/sidepanel/NfcText.h"
#include "web/sidepanel/SidePanelClock.h"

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
