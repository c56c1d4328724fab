#pragma once

#include "core/AppLogger.h"

#include <functional>
#include <memory>
#include <optional>

class AppServices;
class OfficeAttachmentCache;
class OfficeEditor;
class OfficeWorkspace;
struct PanelOwner;
struct WebChatNeighbours;
struct SidePanelTab;
class AssetLibraryService;
class AssetPreview;
class BrowserBridgeService;
class CliKeyService;
class PelkoTasksService;
class DesignService;
class SceneHallModel;
class SceneSkillUse;
class CloudDocInboxService;
class CloudDocWindowRegistry;
class KnowledgeService;
class QUrl;
class PatternService;
class PPTService;
class BlueprintPageView;
class BlueprintService;
class BlueprintSessionStore;
class SwissPPTService;
class SwissPPTWebView;
class DAChatViewModel;
class PPTSessionStore;
class TravelService;
class AutoExpenseService;
class TravelSessionStore;
class ServerPPTService;
class PersonaFolderSyncer;
class CompanyProjectsService;
class PersonaDelegateService;
class PersonaNotices;
class NotificationManager;
class AttachmentMenu;
class CloudPCConsent;
class CloudPCControlStore;
class PanelExperts;
struct MessageRowKit;
class CriteriaAutoExtract;
class ComposerModel;
class SkillParamForm;
struct SkillViewsContext;
class VoiceModeController;
class VoiceTranscriptSender;
class QJsonObject;
class QObject;
class QJsonObject;
struct BridgeRequest;
class EmbeddedWebHost;
class ErrorReporter;
class SupportBundle;
class SettingsWebAdapter;
class DiagnosticUpload;
class IncidentRecorder;
class EmbeddedWebHosts;
class QNetworkAccessManager;
class QString;
class QSize;
class WebView;
class QWidget;
class HeaderProjectFiles;
class SidePanelBridge;
class SidePanelChat;
class SidePanelCapsMirror;
class SidePanelStore;

// What ties the areas together at start-up: each area that needs another's service gets it
// here, one function per area, never inside the areas themselves. The services themselves are
// made by AppServices (an area's in FeatureServices); the getters here only return them. A new
// area adds its service to FeatureServices, its wire<Area> here and to wireAll.
namespace Wiring {

// Every area's wiring, in order; the start-up and the wiring test both run this. It binds the
// services AppServices made (FeatureServices for the areas') and makes none.
void wireAll(AppServices& services);

// The log upload's base URL, device id, token check and common headers.
void wireLogUpload(AppServices& services);
// Those four reads, for whatever else posts to the service below the client (error reports);
// each is safe on any thread.
AppLogger::UploadEnvironment serviceEnvironment(AppServices& services);

// The app state's tenant-reset registrations of the areas that exist, the logger's
// union-id provider and the client's re-authorisation handler.
void wireAppState(AppServices& services);

// The Feishu authorisation behind the app state's authorization port.
void wireAccount(AppServices& services);

// The chat engine and the app state: the tool display table's cache and refresh, the engine's
// reset at sign-out and tenant switch, and its sign-in check and toasts.
void wireChat(AppServices& services);

// The conversation service and its neighbours: the app state's session services (the task
// runner's start and stop, the list's loading and sign-out, the engine's connect) and tenant reset,
// its questions to the app state, the engine's questions about sessions, and the project
// containers' folders, reload and first sessions.
void wireConversations(AppServices& services);

// The projects: the engine's snapshots of a project folder around a turn, the start-up removal
// of snapshots left by earlier runs, the memory and criteria sections of a session's turn, and
// the criteria runs and folder watcher that follow the authorised folder and files copied in.
void wireWorkspace(AppServices& services);
// The page of one local project with its sessions, as the projects centre shows it.
QWidget* makeProjectPage(AppServices& services, const QString& projectId);
// The chat header's project files, listed and shown as the project page does.
HeaderProjectFiles* makeHeaderProjectFiles(AppServices& services, QObject* parent);
// The criteria runs of project folders, living as long as the engine.
CriteriaAutoExtract& criteriaRuns(AppServices& services);

// The skill store: its tenant reset, the register frame's extra capabilities it keeps, and the
// menu bar's "技能状态" window.
void wireSkills(AppServices& services);
// What every skill view is handed: the store, the service endpoint and session, the config.
SkillViewsContext skillViewsContext(AppServices& services);
// A new skill centre for the main window's content area.
QWidget* makeSkillCentre(AppServices& services);
// Brings the one "skill-status" window forward, made with its panel when there is none.
QWidget* showSkillStatusWindow(AppServices& services);

// The access keys of external AI tools: the key service, its tenant reset, and the menu-bar entry
// that opens its window.
void wireAccessKeys(AppServices& services);

// The assistant's task board and the mascot: the board service with its tenant reset, the state's
// board loads, the chat's pushes, their notifications and badge refresh; and the mascot's view,
// animations and swim in the floating window the shell hands over, started and stopped with the
// floating-window switch.
void wireTaskBoard(AppServices& services);
PelkoTasksService& taskBoardService(AppServices& services);
CliKeyService& cliKeyService(AppServices& services);

// The scene hall and design generation: the catalogue model, the design service and the use of
// a skill, their tenant resets, the app state's
// prefetch and capability receiver, the pending results at activation, the link router's skill
// hand-off, and the hall page of the main window.
void wireSceneHall(AppServices& services);
SceneHallModel& sceneHallModel(AppServices& services);
DesignService& designService(AppServices& services);
SceneSkillUse& sceneSkillUse(AppServices& services);
QWidget* makeSceneHall(AppServices& services);

// The garment pattern centre: its one stateless service and a new page for the main window's
// content area, reloading on every change of tenant name.
PatternService& patternService(AppServices& services);
QWidget* makePatternCentre(AppServices& services);

// Files handed to the app ("openFile"): a Markdown or HTML file opens through the office
// workspace into its chat side panel; other kinds answer that the editor is not available yet.
void wireOfficeEditor(AppServices& services);
// The pane of a Markdown or HTML file tab of the side panel: the workspace's editor of the file
// (one per file and account, kept while its tab lives). None for other kinds or without a web
// engine.
QWidget* makeOfficeEditorView(AppServices& services, const SidePanelTab& tab,
                              const PanelOwner& owner);
QList<OfficeEditor*> openOfficeEditors(AppServices& services);
// The office workspace's slots (its editors and file worker start with the first file): the side
// panel's editor hooks, the shell's open command and panel, closing all editors before quitting,
// signing out, switching the tenant or deleting a session, and rechecks after the agent's tools.
void wireOfficeWorkspace(AppServices& services);
OfficeWorkspace& officeWorkspace(AppServices& services);
// The files menu ("打开、新建和最近文件") of the chat header and the menu-bar chat.
QWidget* makeOfficeFilesMenu(AppServices& services, QWidget* parent);
// A web chat turn's block of the office document shown in the session's side panel.
void officeContextForWebChat(AppServices& services, WebChatNeighbours& chat);
// A sent office attachment opens in the workspace's editor; false for other kinds.
bool openAttachmentInOfficeEditor(AppServices& services, const QString& path);

// Cloud documents, the document inbox and the knowledge base: their services, tenant resets, pushed
// mentions and their notifications, the sidebar's inbox badge and first load, and the document
// windows behind "velto://doc".
void wireCloudDocs(AppServices& services);
CloudDocInboxService& cloudDocInbox(AppServices& services);
KnowledgeService& knowledgeService(AppServices& services);
CloudDocWindowRegistry& cloudDocWindows(AppServices& services);
// The inbox's mention notifications posted through `notifications`.
void postMentionNotices(CloudDocInboxService& inbox, NotificationManager& notifications);
// Hands a web address (http or https) to the system's handler; false for any other scheme.
bool openWebAddress(const QUrl& url);
// The document id of a cloud-document page address, or none.
std::optional<QString> cloudDocIdOfLink(AppServices& services, const QUrl& url);
// A new knowledge centre page for the main window's content area.
QWidget* makeKnowledgeCentre(AppServices& services);

// Experts, company projects and persona notices: the services, their tenant reset and state ports,
// the persona pushes, notifications, launcher badge and shell targets; the activation observer goes
// first on the persona launch hook.
void wireExperts(AppServices& services);
CompanyProjectsService& companyProjects(AppServices& services);
PersonaDelegateService& personaDelegate(AppServices& services);
// The persona notices posted as desktop notifications through `manager`.
std::shared_ptr<PersonaNotices> personaDesktopNotices(NotificationManager& manager);
// The persona notices' activation observer (what the launch hook starts before the folder sync).
void startPersonaNotices(AppServices& services);
// The personal centres for the main window's content area.
QWidget* makeExpertsCentre(AppServices& services);
QWidget* makeProjectsCentre(AppServices& services);

// Personas: the folder sync started by the launch
// hook, following the sign-in state, wake and network.
void wirePersonas(AppServices& services);
PersonaFolderSyncer& personaFolderSyncer(AppServices& services);

// Presentation generation: the session store, the deck page's service, the server deck client
// and the presentation chat, their tenant resets, the
// chat engine's token counters.
void wirePresentation(AppServices& services);
PPTService& presentationChat(AppServices& services);
ServerPPTService& serverDecks(AppServices& services);
PPTSessionStore& presentationStore(AppServices& services);

// Slide decks: the generator service (the app's deck page), the tenant reset's resumable generator,
// the shell's deck script runner, and the engine page's web view, loaded when the generator first
// has work (none without a web engine).
void wireDecks(AppServices& services);
SwissPPTService& deckGenerator(AppServices& services);
SwissPPTWebView* deckWebView(AppServices& services);

// The office capabilities centre: the link router's two starts of a deck (on the presentation
// tool), and the centre for the main window's content column ("OfficeCenterView"), or none for
// another view. The travel tool is the travel chat, the blueprint tool the blueprint page and
// the expense tool the expense pane.
void wireOfficeCentre(AppServices& services);
QWidget* makeOfficeCentre(AppServices& services, const QString& viewName);

// Blueprints: the generator service and its history,
// their tenant resets and the chat engine's token counters.
void wireBlueprints(AppServices& services);
BlueprintService& blueprintService(AppServices& services);
BlueprintSessionStore& blueprintStore(AppServices& services);
// The blueprint page (chat, gallery, history) for the office centre's blueprint tool.
BlueprintPageView* makeBlueprintPage(AppServices& services);

// The data-analysis centre: the chat model, its tenant
// reset, its neighbours (token counters, the presentation hand-off, the browser) and the link
// router's question draft; the dashboard's one cached web view, made when the centre first shows.
void wireDataAnalysis(AppServices& services);
DAChatViewModel& dataAnalysisChat(AppServices& services);
// A new centre for the main window's content column ("DataAnalysisCenterView"), or none for
// another view.
QWidget* makeDataAnalysisCentre(AppServices& services, const QString& viewName);

// The expense assistant: its service, its tenant reset
// and its uploads through the design service's presigned upload.
void wireExpense(AppServices& services);
AutoExpenseService& expenseService(AppServices& services);
// The expense pane (chat and pending invoices) for the office centre's expense tool.
QWidget* makeExpensePane(AppServices& services);

// The travel assistant: the session store and the travel chat, their tenant resets, the tenant's
// prompt, the chat engine's token counters and the menu-bar entry that opens the page in a window
// of its own until the office centre hosts it.
void wireTravel(AppServices& services);
// The file preview, each view with its own answer to the panels' shell (closing where the
// preview is shown, the file manager, the default application): the side panel's file tab
// bodies, the main window's docked split and zoomed overlay, each following the visible path and
// re-reading its file when a turn ends.
// "FilePreviewSplit" or, for the third column's workbook, "ExcelPreviewView" for the main
// window's panes; else none.
QWidget* makeFilePreviewView(AppServices& services, const QString& viewName);
// The zoomed overlay, filling `layer` (the main window's preview layer).
void placeFilePreviewOverlay(AppServices& services, QWidget* layer);
// The preview panel of a side-panel file tab.
QWidget* makeFilePreviewTab(AppServices& services, const SidePanelTab& tab);
// The spreadsheet preview of a side-panel spreadsheet tab; none where no web engine runs.
QWidget* makeSpreadsheetTab(AppServices& services, const SidePanelTab& tab);
TravelService& travelService(AppServices& services);
TravelSessionStore& travelStore(AppServices& services);

// The app's one tool window called `name`: brought forward when it stands, else made by `make`,
// sized, centred on the primary screen and shown.
QWidget* showToolWindow(const QString& name, QSize size, const std::function<QWidget*()>& make);

// The app shell: the app state's activation of the app onto the window manager.
void wireShell(AppServices& services);

// Diagnostics: the startup milestones, crash capture (the
// crash logs of earlier launches, the system's crash reports, this launch's log and signal
// handlers) and the hang watchdog with the jank statistics, as the shell's launch hooks.
void wireDiagnostics(AppServices& services);
// The incident log and the error reports.
IncidentRecorder& incidentRecorder(AppServices& services);
ErrorReporter& errorReporter(AppServices& services);
// The support bundle and its upload, for the settings' export and upload actions.
SupportBundle& supportBundle(AppServices& services);
DiagnosticUpload& diagnosticUpload(AppServices& services);

// The web settings page's bridge: its page channel bound to the settings site's host; a sign-out
// or a team switch invalidates its page at once.
void wireSettings(AppServices& services);
SettingsWebAdapter& settingsAdapter(AppServices& services);
// What the main window shows while the settings are open: the web settings page with its
// native fallback, or the native settings alone where the process has no web hosts.
QWidget* makeSettingsView(AppServices& services);
// The native settings view with the tabs this build has.
QWidget* makePreferencesView(AppServices& services);

// The task runner: handed the engine's scheduled tasks,
// its bubbles on the app state, the conversation reload and the folders bound to sessions.
void wireTaskRunner(AppServices& services);

// The local actions: the engine's tool calls, the authorised folder of the shown session and a
// new project, and the loopback endpoint's start and stop with the app.
void wireAgent(AppServices& services);

// The sidebar: its hooks onto the update service, images and the file manager, and its
// experts' reload at a tenant switch.
void wireSidebar(AppServices& services);
// The main window's sidebar pane in its form; a new one for each placement.
QWidget* makeSidebarView(AppServices& services, bool compact, bool hasPin);
// The projects or experts centre's list ("ProjectsCenterView", "ExpertsCenterView"), or none
// for another view.
QWidget* makeSidebarCentreView(AppServices& services, const QString& viewName);

// The UI kit's toasts (the image export's failure bubble) onto the app state's bubble.
void wireUIKit(AppServices& services);

// The chat composer's state over the engine, the conversations and the app state (drafts,
// hand-offs, the forced skill, toasts): the model choice following the active expert, the
// asset images' fetch and the design history's resets.
void wireComposer(AppServices& services);
ComposerModel& composer(AppServices& services);
// A new chat column for the main window: the message list and the composer.
QWidget* makeChatColumn(AppServices& services);
// A new message list of the shown session, over the engine, the conversations (older pages),
// the app state (the active expert, the user's name, file previews) and the project snapshots.
QWidget* makeMessageList(AppServices& services);

// The forced skill's parameter form over the composer's values: its design-history picker.
void wireSkillForm(AppServices& services);
SkillParamForm& skillForm(AppServices& services);
// A new parameter form panel for the chat column, shown while a skill with a form is forced.
QWidget* makeSkillParamPanel(AppServices& services);
// A new action card row for the chat column: the shown session's pushed card, or nothing.
QWidget* makeActionCardBar(AppServices& services);

// Voice mode: the engine asks the voice-mode controller whether requests carry "voice_mode"
// and hands it finished replies to read aloud.
void wireVoice(AppServices& services);
VoiceModeController& voiceMode(AppServices& services);
// Sends a dictated turn to the shown session, or to a new one.
VoiceTranscriptSender& voiceTranscripts(AppServices& services);
// The chat panel's services: the experts it shows (following the sidebar's), the cloud-PC
// consent that the engine's requests read, and the reopening of a session's cloud PC.
void wireChatPanel(AppServices& services);
PanelExperts& chatPanelExperts(AppServices& services);
CloudPCConsent& cloudPCConsent(AppServices& services);
// New views of the chat panel for one chat column, to be placed in its slots: the header bar,
// the empty state (a picked prompt fills the composer, making a session first when none is
// shown), the pending attachments' row, the cloud-PC chip of the toolbar and the plus
// button's attachment menu (a popup the column opens under the button).
struct ChatPanelWidgets {
  QWidget* headerBar = nullptr;
  QWidget* emptyState = nullptr;
  QWidget* pendingAttachments = nullptr;
  QWidget* cloudPCChip = nullptr;
  AttachmentMenu* attachmentMenu = nullptr;
};
ChatPanelWidgets makeChatPanelWidgets(AppServices& services);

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
// The chat engine's pages: pushed pages in the side panel's report tab (trusted by the panel
// hosts), to-do changes and forced-skill changes told to the embedded sites, and the web view
// registry's page in view for a turn.
void wireChatPages(AppServices& services);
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
// The asset library: its service and preview, the
// tenant reset, the chat it attaches to, the link targets, and the preview closed when the
// library page goes away.
void wireAssetLibrary(AppServices& services);
AssetLibraryService& assetLibraryService(AppServices& services);
AssetPreview& assetPreview(AppServices& services);
// The preview's overlay, laid over the main window's content by the window.
QWidget* makeAssetPreviewOverlay(AppServices& services, QWidget* parent);

// The small chat window of the menu bar: the menu bar's opener and the record of files the
// composer attaches from this device (trusted when a sent file's card opens it in place).
void wireMenuBarChat(AppServices& services);
// The content of the small chat window.
QWidget* makeChatWindowView(AppServices& services);
// The shared pieces of the message rows (folding, images, lightbox, sent files, footer).
const MessageRowKit& messageRowKit(AppServices& services);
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
// The agent's copy of the side panel's tabs, and the side panel's store.
SidePanelCapsMirror& sidePanelCapsMirror(AppServices& services);
SidePanelStore& sidePanelStore(AppServices& services);
// The report windows and the pairing approval behind "velto://reportauth" (confirmed first by
// the link router), living as long as the app state.
void wireWebPanel(AppServices& services);
// Once the web engine may start (the program, after wireWeb): the embedded web panel's views
// and the report windows as the handler of the app's clicked http(s) links.
void startWebPanels(AppServices& services);
// The embedded web panel ("WebPanelView") of the third column once startWebPanels ran; else none.
QWidget* makeWebPanel(AppServices& services, const QString& name);
// The bridge of pages in side-panel tabs over the chat engine, the link router, the identity and
// the toasts. The pool hands it each tab web view's messages (`SidePanelBridge::receive`) and
// binds its `pages` port; connectSidePanelBridge ties it to the store (close, retitle,
// and the store's page events).
void wireSidePanelBridge(AppServices& services);
SidePanelBridge& sidePanelBridge(AppServices& services);
void connectSidePanelBridge(SidePanelBridge& bridge, SidePanelStore& store);

// The browser extension's bridge: the chat engine's browser tool calls and request headers it
// serves; started at launch by the shell hook; its setup sheet
// presented over the main window while the app state asks for it.
void wireBrowserBridge(AppServices& services);
BrowserBridgeService& browserBridge(AppServices& services);
// A new takeover bar for a chat column, following the engine's shown session.
QWidget* makeBrowserBridgeBar(AppServices& services);
// The side panel beside the chat, the web chat or a project page, for the view named
// The chat engine's parts that side-panel pieces use (the bridge, the cloud-PC control).
std::shared_ptr<SidePanelChat> sidePanelChat(AppServices& services);
// The run's cloud-PC control.
CloudPCControlStore& cloudPCControl(AppServices& services);
// "SidePanelSplit" (null for any other name); `defaultWidth` is the main window's width for it.
QWidget* makeSidePanelSplit(AppServices& services, const QString& viewName,
                            std::optional<int> defaultWidth);

}  // namespace Wiring
