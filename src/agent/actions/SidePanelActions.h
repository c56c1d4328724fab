#pragma once

#include <QByteArray>

struct ActionCall;

// The agent's side-panel tab actions, "open_panel_tab" and "close_panel_tab", handed to the
// side panel with their payload; the payload's "session_id" is the calling session's.
namespace SidePanelActions {

QByteArray panelTab(const ActionCall& call);

}  // namespace SidePanelActions
