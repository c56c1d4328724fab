#pragma once

class AppServices;
class AttachmentMenu;
class QWidget;

// The chat's wiring: the engine, the session list, the composer, the chat column and panel,
// voice, the small chat window, the chat's pages and the browser bridge.
namespace Wiring {

// The chat engine and the app state: the tool display table's cache and refresh, the engine's
// reset at sign-out and tenant switch, and its sign-in check and toasts.
void wireChat(AppServices& services);

// The conversation service and its neighbours: the app state's session services (the task
// runner's start and stop, the list's loading and sign-out, the engine's connect) and tenant reset,
// its questions to the app state, the engine's questions about sessions, and the project
// containers' folders, reload and first sessions.
void wireConversations(AppServices& services);

// The task runner: handed the engine's scheduled tasks,
// its bubbles on the app state, the conversation reload and the folders bound to sessions.
void wireTaskRunner(AppServices& services);

// The chat composer's state over the engine, the conversations and the app state (drafts,
// hand-offs, the forced skill, toasts): the model choice following the active expert, the
// asset images' fetch and the design history's resets.
void wireComposer(AppServices& services);

// A new chat column for the main window: the message list and the composer.
QWidget* makeChatColumn(AppServices& services);

// A new message list of the shown session, over the engine, the conversations (older pages),
// the app state (the active expert, the user's name, file previews) and the project snapshots.
QWidget* makeMessageList(AppServices& services);

// The forced skill's parameter form over the composer's values: its design-history picker.
void wireSkillForm(AppServices& services);

// A new parameter form panel for the chat column, shown while a skill with a form is forced.
QWidget* makeSkillParamPanel(AppServices& services);

// A new action card row for the chat column: the shown session's pushed card, or nothing.
QWidget* makeActionCardBar(AppServices& services);

// Voice mode: the engine asks the voice-mode controller whether requests carry "voice_mode"
// and hands it finished replies to read aloud.
void wireVoice(AppServices& services);

// The chat panel's services: the experts it shows (following the sidebar's), the cloud-PC
// consent that the engine's requests read, and the reopening of a session's cloud PC.
void wireChatPanel(AppServices& services);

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

// The chat engine's pages: pushed pages in the side panel's report tab (trusted by the panel
// hosts), to-do changes and forced-skill changes told to the embedded sites, and the web view
// registry's page in view for a turn.
void wireChatPages(AppServices& services);

// The small chat window of the menu bar: the menu bar's opener and the record of files the
// composer attaches from this device (trusted when a sent file's card opens it in place).
void wireMenuBarChat(AppServices& services);

// The content of the small chat window.
QWidget* makeChatWindowView(AppServices& services);

// The browser extension's bridge: the chat engine's browser tool calls and request headers it
// serves; started at launch by the shell hook; its setup sheet
// presented over the main window while the app state asks for it.
void wireBrowserBridge(AppServices& services);

// A new takeover bar for a chat column, following the engine's shown session.
QWidget* makeBrowserBridgeBar(AppServices& services);

}  // namespace Wiring
