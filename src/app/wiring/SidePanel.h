#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppServices;
class QJsonObject;
class QWidget;
class SidePanelBridge;
class SidePanelChat;
class SidePanelStore;

// The side panel's wiring: its store, the agent's tab actions, the tab pages' bridge and the
// split beside the chat.
namespace Wiring {

// The side panel's first share and the web panels: the agent's copy of the tabs behind the turn
// builders' capability element and "X-Session-Webview", the H5 panel cache of the conversation
// service, the business menu (fetched at sign-in, started over at a tenant switch) and the web
// view registry (reset at a tenant switch).
void wireSidePanel(AppServices& services);

// After wireSidePanel and wireAgent: the dispatcher's "open_panel_tab" and "close_panel_tab"
// open and close tabs of the side panel store, and its "open_h5_panel" opens H5 pages.
void wireSidePanelAgent(AppServices& services);

// The dispatcher's seven "webview_*" actions on the side panel's web tabs (or the registry's
// current page with the container off), over the app's one `SidePanelWebLeases`, both made once
// with the app state. The function runs off the main thread.
std::function<QJsonObject(const QString& action, const QJsonObject& payload)> webViewActions(
    AppServices& services);

// The bridge of pages in side-panel tabs over the chat engine, the link router, the identity and
// the toasts. The pool hands it each tab web view's messages (`SidePanelBridge::receive`) and
// binds its `pages` port; connectSidePanelBridge ties it to the store (close, retitle,
// and the store's page events).
void wireSidePanelBridge(AppServices& services);
void connectSidePanelBridge(SidePanelBridge& bridge, SidePanelStore& store);

// The side panel beside the chat, the web chat or a project page, for the view named
// The chat engine's parts that side-panel pieces use (the bridge, the cloud-PC control).
std::shared_ptr<SidePanelChat> sidePanelChat(AppServices& services);

// "SidePanelSplit" (null for any other name); `defaultWidth` is the main window's width for it.
QWidget* makeSidePanelSplit(AppServices& services, const QString& viewName,
                            std::optional<int> defaultWidth);

}  // namespace Wiring
