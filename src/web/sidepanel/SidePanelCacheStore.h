#pragma once

#include "web/host/SidePanelKind.h"
#include "web/sidepanel/SidePanelOpener.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class QJsonObject;
class SettingsStore;
struct SidePanelState;

// The side panel's tab lists across launches: per tenant one bucket under "sidePanel." +
// tenant, compact JSON {v: 1, tenant, owners: {ownerKey: OwnerSnapshot}}. Only key, kind,
// url, title, opener and the isolated flag of a tab are kept; cloud-PC tabs, tokens, ids and
// run-time flags never. Main thread only.
struct SidePanelCacheStore {
  struct TabSnapshot {
    QString key;
    SidePanelKind kind = SidePanelKind::web;
    QString url;
    QString title;
    SidePanelOpener opener = SidePanelOpener::server;
    bool isolated = false;

    friend bool operator==(const TabSnapshot&, const TabSnapshot&) = default;
  };

  struct OwnerSnapshot {
    QList<TabSnapshot> tabs;
    std::optional<QString> activeKey;
    bool visible = false;

    friend bool operator==(const OwnerSnapshot&, const OwnerSnapshot&) = default;

    // The state's tabs without cloud-PC tabs; the active key only of a stored tab.
    static OwnerSnapshot fromState(const SidePanelState& state);
    QJsonObject toJson() const;
  };

  QString tenant;
  QMap<QString, OwnerSnapshot> owners;  // owner key (NFC) → its tabs
  std::optional<QString> loadNote;
  SettingsStore* defaults = nullptr;

  // Reads and checks the tenant's bucket; an unreadable, foreign-version or foreign-tenant
  // bucket is removed, and when none is usable the old H5 panel cache is imported once.
  static SidePanelCacheStore load(const QString& tenant, SettingsStore& defaults);
  static void save(const QString& tenant, const QMap<QString, OwnerSnapshot>& owners,
                   SettingsStore& defaults);
  // The owner's new state replaces its entry (or removes it without stored tabs); the bucket is
  // rewritten at once.
  void update(const QString& ownerKey, const SidePanelState& state);
  // Removes every "sidePanel." bucket, of all tenants.
  static void purgeAll(SettingsStore& defaults);

  // Each owner's snapshot as compact JSON, kept so that an update encodes only the owner that
  // changed; entries missing here are encoded at the next update.
  QMap<QString, QByteArray> encodedOwners;
};
