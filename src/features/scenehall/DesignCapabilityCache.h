#pragma once

#include "api/DesignCapability.h"

#include <QList>
#include <QString>

#include <optional>

class SettingsStore;

// The last good capability list of each tenant, kept in the settings store under
// "design_capabilities_v1_<tenant>" as JSON {"tenant", "items": [{"id", "name", "group"}]}, so
// that a failed fetch falls back to it. The needs-an-image flag is the built-in table's and is
// not stored. Main thread.
namespace DesignCapabilityCache {

QString key(const QString& tenant);
// Nothing is stored for the empty tenant or an empty list.
void save(SettingsStore& settings, const QList<DesignCapability>& capabilities,
          const QString& tenant);
// None for the empty tenant, a missing or unreadable record, one of another tenant, or one
// whose ids the built-in table no longer knows at all.
std::optional<QList<DesignCapability>> load(const SettingsStore& settings, const QString& tenant);

}  // namespace DesignCapabilityCache
