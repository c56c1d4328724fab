#pragma once

class AppServices;
class CriteriaAutoExtract;
class ComposerModel;
class VoiceModeController;
class VoiceTranscriptSender;
class QString;
class QWidget;

// What ties the areas together at start-up: each area that needs another's service gets it
// here, one function per area, never inside the areas themselves. A new area adds its
// wire<Area> here and to wireAll.
namespace Wiring {

// Every area's wiring, in order; the start-up and the wiring test both run this.
void wireAll(AppServices& services);

// The log upload's base URL, device id, token check and common headers.
void wireLogUpload(AppServices& services);

// The app state's hooks and tenant-reset registrations of the areas that exist, the logger's
// union-id provider and the client's re-authorisation handler.
void wireAppState(AppServices& services);

// The Feishu authorisation behind the app state's startAuthorization hook.
void wireAccount(AppServices& services);

// The chat engine and the app state: the tool display table's cache and refresh, the engine's
// reset at sign-out and tenant switch, its connect at sign-in, and its sign-in check and toasts.
void wireChat(AppServices& services);

// The conversation service and its neighbours: the app state's list loading, sign-out and
// tenant reset, its questions to the app state, the engine's questions about sessions, and the
// project containers' folders, reload and first sessions.
void wireConversations(AppServices& services);

// The projects: the engine's snapshots of a project folder around a turn, the start-up removal
// of snapshots left by earlier runs, the memory and criteria sections of a session's turn, and
// the criteria runs and folder watcher that follow the authorised folder and files copied in.
void wireWorkspace(AppServices& services);
// The projects centre: `list` beside the opened project's page.
QWidget* makeProjectsCentre(AppServices& services, QWidget* list);
// The criteria runs of project folders, living as long as the engine.
CriteriaAutoExtract& criteriaRuns(AppServices& services);

// The app shell: the app state's activation of the app onto the window manager.
void wireShell(AppServices& services);

// The task runner: started and stopped with the sign-in, handed the engine's scheduled tasks,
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
// hand-offs, the forced skill, toasts); it lives as long as the engine.
void wireComposer(AppServices& services);
// The composer's state made by wireComposer (made now when it has not run).
ComposerModel& composer(AppServices& services);
// A new chat column for the main window: the message list's place and the composer.
QWidget* makeChatColumn(AppServices& services);

// Voice mode: the speaker, the microphone, the voice service and the voice-mode controller,
// living as long as the engine; the engine asks it whether requests carry "voice_mode" and
// hands it finished replies to read aloud.
void wireVoice(AppServices& services);
// The controller made by wireVoice (made now when it has not run).
VoiceModeController& voiceMode(AppServices& services);
// Sends a dictated turn to the shown session, or to a new one.
VoiceTranscriptSender& voiceTranscripts(AppServices& services);
// The embedded sites' hosts, the main window's site views, sign-out pushes and the prewarm.
// The program calls it; the app's tests keep the placeholders.
void wireWeb(AppServices& services);
// A site view ("DesignWebView", "EmbeddedSiteView" with its path) once wireWeb ran; else none.
QWidget* makeSiteView(AppServices& services, const QString& name, const QString& path);

}  // namespace Wiring
