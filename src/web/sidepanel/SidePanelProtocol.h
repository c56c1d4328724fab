#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

class QJsonObject;
class SidePanelCapsMirror;

// What the agent is told of the side panel with every turn.
namespace SidePanelProtocol {

// `caps` with {"side_panel": {"v": 1, "tabs": [...]}} appended for the session, or unchanged
// while the container is off. Any thread; it reads only the mirror.
QJsonArray capabilityReport(const QJsonArray& caps, const std::optional<QString>& sessionId,
                            const SidePanelCapsMirror& mirror, bool containerEnabled);
// "<id>:<kind>/<origin>", with "*" for the active tab.
QString tabSignature(const QJsonObject& entry);

}  // namespace SidePanelProtocol
