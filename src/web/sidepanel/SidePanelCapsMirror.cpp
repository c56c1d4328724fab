#include "web/sidepanel/SidePanelCapsMirror.h"

#include "web/host/NfcText.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelState.h"

#include <QMutexLocker>
#include <QUrl>

SidePanelCapsMirror::SidePanelCapsMirror(PanelHosts hosts, std::function<QString()> apiBase)
    : hosts_(std::move(hosts)), apiBase_(std::move(apiBase)) {}

QJsonObject SidePanelCapsMirror::tabEntry(const SidePanelTab& tab,
                                          const std::optional<QString>& activeId) const {
  QString origin;
  if (tab.kind == SidePanelKind::file || tab.kind == SidePanelKind::excel) {
    origin = PanelOriginTier(PanelOriginTier::local).rawValue();
  } else if (tab.kind == SidePanelKind::cloudPC || tab.isolated) {
    origin = PanelOriginTier(PanelOriginTier::thirdParty).rawValue();
  } else {
    const QUrl url(tab.url);
    origin = PanelOriginTier::resolve(url.isValid() ? std::optional(url) : std::nullopt,
                                      apiBase_ ? apiBase_() : QString(), hosts_)
                 .rawValue();
  }
  return {{QStringLiteral("id"), tab.id},
          {QStringLiteral("kind"), SidePanelKinds::rawValue(tab.kind)},
          {QStringLiteral("origin"), origin},
          {QStringLiteral("title"), tab.displayTitle()},
          {QStringLiteral("active"), activeId.has_value() && sameNfcText(*activeId, tab.id)}};
}

void SidePanelCapsMirror::update(const QHash<PanelOwner, SidePanelState>& states) {
  QHash<QString, QList<QJsonObject>> next;
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (it.key().kind() != PanelOwner::Kind::session) continue;
    QList<QJsonObject> entries;
    entries.reserve(it->tabs.size());
    for (const SidePanelTab& tab : it->tabs) entries.append(tabEntry(tab, it->activeId));
    next.insert(it.key().id(), std::move(entries));
  }
  QMutexLocker locker(&lock_);
  bySession_.swap(next);
}

QList<QJsonObject> SidePanelCapsMirror::tabs(const std::optional<QString>& sessionId) const {
  if (!sessionId) return {};
  const QString id = nfcText(*sessionId);
  QMutexLocker locker(&lock_);
  return bySession_.value(id);
}

bool SidePanelCapsMirror::hasWebTab(const std::optional<QString>& sessionId) const {
  const QList<QJsonObject> entries = tabs(sessionId);
  return std::any_of(entries.begin(), entries.end(), [](const QJsonObject& entry) {
    return entry.value(QStringLiteral("kind")).toString() == QLatin1String("web");
  });
}
