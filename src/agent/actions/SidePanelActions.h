#pragma once

#include <QByteArray>
#include <QString>

struct ActionCall;

// The agent's panel and page actions, handed to the side panel with their payload; the
// payload's "session_id" is the calling session's.
namespace SidePanelActions {

// "open_panel_tab", "close_panel_tab".
QByteArray panelTab(const ActionCall& call);
// The seven "webview_*" actions.
QByteArray webView(const ActionCall& call);
// "open_h5_panel".
QByteArray openH5Panel(const ActionCall& call);

// The answer of a page action when no page is shown: it tells the agent not to retry.
QString noWebViewText();

}  // namespace SidePanelActions
