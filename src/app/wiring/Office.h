#pragma once

#include <QList>
#include <QString>

class AppServices;
class BlueprintPageView;
class OfficeEditor;
struct PanelOwner;
class QWidget;
struct SidePanelTab;
struct WebChatNeighbours;

// The office area's wiring: the editor and its workspace, presentations and decks, the office
// centre and its tools, and the file preview.
namespace Wiring {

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

// The files menu ("打开、新建和最近文件") of the chat header and the menu-bar chat.
QWidget* makeOfficeFilesMenu(AppServices& services, QWidget* parent);

// A web chat turn's block of the office document shown in the session's side panel.
void officeContextForWebChat(AppServices& services, WebChatNeighbours& chat);

// A sent office attachment opens in the workspace's editor; false for other kinds.
bool openAttachmentInOfficeEditor(AppServices& services, const QString& path);

// Presentation generation: the session store, the deck page's service, the server deck client
// and the presentation chat, their tenant resets, the
// chat engine's token counters.
void wirePresentation(AppServices& services);

// Slide decks: the generator service (the app's deck page), the tenant reset's resumable generator,
// the shell's deck script runner, and the engine page's web view, loaded when the generator first
// has work (none without a web engine).
void wireDecks(AppServices& services);

// The office capabilities centre: the link router's two starts of a deck (on the presentation
// tool), and the centre for the main window's content column ("OfficeCenterView"), or none for
// another view. The travel tool is the travel chat, the blueprint tool the blueprint page and
// the expense tool the expense pane.
void wireOfficeCentre(AppServices& services);
QWidget* makeOfficeCentre(AppServices& services, const QString& viewName);

// Blueprints: the generator service and its history,
// their tenant resets and the chat engine's token counters.
void wireBlueprints(AppServices& services);

// The blueprint page (chat, gallery, history) for the office centre's blueprint tool.
BlueprintPageView* makeBlueprintPage(AppServices& services);

// The data-analysis centre: the chat model, its tenant
// reset, its neighbours (token counters, the presentation hand-off, the browser) and the link
// router's question draft; the dashboard's one cached web view, made when the centre first shows.
void wireDataAnalysis(AppServices& services);

// A new centre for the main window's content column ("DataAnalysisCenterView"), or none for
// another view.
QWidget* makeDataAnalysisCentre(AppServices& services, const QString& viewName);

// The expense assistant: its service, its tenant reset
// and its uploads through the design service's presigned upload.
void wireExpense(AppServices& services);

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

}  // namespace Wiring
