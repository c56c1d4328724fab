#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// What the side-panel actions ask of the side panel, which sits above the agent; the app gives
// it. Until given, "open_panel_tab" and "close_panel_tab" answer that there is no side panel.
struct SidePanelAccess {
  // Runs one tab action with its payload and answers the reply; called off the main thread.
  std::function<QJsonObject(const QString& action, const QJsonObject& payload)> tabAction;
};
