#pragma once

#include <QString>

#include <optional>

// Who put a tab in the panel: the service or the agent, the user, or the session's binding.
enum class SidePanelOpener { server, user, session };

namespace SidePanelOpeners {
QString rawValue(SidePanelOpener opener);
std::optional<SidePanelOpener> fromRawValue(const QString& raw);
}  // namespace SidePanelOpeners
