#include "web/sidepanel/SidePanelBridge.h"

#include "web/ScriptMessage.h"

#include <QJsonValue>

SidePanelBridge::SidePanelBridge(SidePanelBridgeEnvironment env) : env_(std::move(env)) {}

void SidePanelBridge::receive(const ScriptMessage&, const SidePanelTabContext&) {}
void SidePanelBridge::sendEvent(const QString&, const QString&) {}
void SidePanelBridge::broadcastEvent(const QString&) {}
void SidePanelBridge::deliverEvent(const QString&, const SidePanelPooledPage&) {}
std::optional<QString> SidePanelBridge::identityScript(const QUrl&) const {
  return std::nullopt;
}
QSet<QString> SidePanelBridge::allowedActions(SidePanelKind, PanelOriginTier) {
  return {};
}
std::optional<SidePanelBridge::Request> SidePanelBridge::parseRequest(
    const QString&, const QJsonValue&, const std::optional<QString>&) {
  return std::nullopt;
}
std::optional<QString> SidePanelBridge::replyScript(const QString&, bool,
                                                    const std::optional<QJsonObject>&,
                                                    const std::optional<QString>&) {
  return std::nullopt;
}
QString SidePanelBridge::eventScript(const QString&) {
  return {};
}
QString SidePanelBridge::viaDescription(const Request&) {
  return {};
}
