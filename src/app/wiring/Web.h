#pragma once

#include <QString>

#include <functional>
#include <optional>

class AppServices;
struct BridgeRequest;
class EmbeddedWebHost;
class EmbeddedWebHosts;
class QJsonObject;
class QNetworkAccessManager;
class QWidget;
class WebView;

// The embedded web's wiring: the H5 panels, the sites' hosts, the web chat, the page requests
// and the web panel.
namespace Wiring {

// The H5 web views' environment (the API base, host lists, common headers, the chat and the
// panel cache their pages talk to) and the side panel pool's container flag; runs once.
void wireH5Panel(AppServices& services);

// The main window's H5 preview pane following the app state's page, or none without a web
// engine.
QWidget* makeH5PreviewPanel(AppServices& services);

// The dispatcher's "open_h5_panel": the page placed in the session's report tab or, with the
// side-panel container off, in the preview pane and the tenant's H5 panel cache; its draft
// stored with the business menu's token.
std::function<QJsonObject(const QJsonObject& payload)> openH5PanelAction(AppServices& services);

// The embedded sites' hosts the chat's notices reach (wireWeb hands them over; none: dropped).
void useWebHosts(EmbeddedWebHosts* hosts);

// A new host of the product's web chat for a document chat; none until wireWeb made the hosts.
EmbeddedWebHost* makeDocumentChatHost(AppServices& services);

// The design site's host once wireWeb handed the hosts over; else none.
EmbeddedWebHost* designSiteHost();

// The settings site's host once wireWeb handed the hosts over; else none.
EmbeddedWebHost* settingsSiteHost();

// Over the embedded sites' hosts (made with the services): their page requests, the main
// window's site views, the app state's pages, its sign-out and tenant-switch pushes, the prewarm.
// The program calls it; the app's tests keep the placeholders.
void wireWeb(AppServices& services);

// The hosts' neighbours the app state, the notifications, the start-up's diagnostics and the
// main window's centres answer;
// the page requests are bound by wireWeb.
void wireWebHosts(AppServices& services);

// A site view ("DesignWebView", "EmbeddedSiteView" with its path) once wireWeb ran; else none.
QWidget* makeSiteView(AppServices& services, const QString& name, const QString& path);

// Why the web chat cannot be shown in this process (no web engine, no page address), or none.
std::optional<QString> webChatUnavailableReason(AppServices& services);

// The web chat pages' neighbours (engine, sessions, app state, browser, the side panel's file)
// shared by every host's web chat bridge.
void wireWebChat(AppServices& services);

// The areas the embedded sites' page requests reach (the app state, the design centre, the
// windows, the chat, the personas, the document inbox), shared by every host's page requests.
void wireWebPages(AppServices& services);

// The embedded sites' page requests of other areas (skill intents, open requests, chat images,
// library items, file previews, chat attachments), one answering object per host.
std::function<bool(EmbeddedWebHost&, const BridgeRequest&, WebView*)> webPageRequests(
    AppServices& services, QNetworkAccessManager* network);

// The chat session a page's image or library item goes to: the shown session while it has no
// messages, else a new one; `done` hears false only when none could be had.
std::function<void(std::function<void(bool)> done)> assetChatSession(AppServices& services);

// The report windows and the pairing approval behind "velto://reportauth" (confirmed first by
// the link router), living as long as the app state.
void wireWebPanel(AppServices& services);

// Once the web engine may start (the program, after wireWeb): the embedded web panel's views
// and the report windows as the handler of the app's clicked http(s) links.
void startWebPanels(AppServices& services);

// The embedded web panel ("WebPanelView") of the third column once startWebPanels ran; else none.
QWidget* makeWebPanel(AppServices& services, const QString& name);

}  // namespace Wiring
