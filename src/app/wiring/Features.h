#pragma once

#include <QString>

#include <memory>
#include <optional>

class AppServices;
class CloudDocInboxService;
class NotificationManager;
class PersonaNotices;
class QUrl;
class QWidget;
struct SkillViewsContext;

// The feature centres' wiring: skills, access keys, the task board, the scene hall, patterns,
// cloud documents, experts and personas, the asset library.
namespace Wiring {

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

// The scene hall and design generation: the catalogue model, the design service and the use of
// a skill, their tenant resets, the app state's
// prefetch and capability receiver, the pending results at activation, the link router's skill
// hand-off, and the hall page of the main window.
void wireSceneHall(AppServices& services);
QWidget* makeSceneHall(AppServices& services);

// The garment pattern centre: its one stateless service and a new page for the main window's
// content area, reloading on every change of tenant name.
QWidget* makePatternCentre(AppServices& services);

// Cloud documents, the document inbox and the knowledge base: their services, tenant resets, pushed
// mentions and their notifications, the sidebar's inbox badge and first load, and the document
// windows behind "velto://doc".
void wireCloudDocs(AppServices& services);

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

// The asset library: its service and preview, the
// tenant reset, the chat it attaches to, the link targets, and the preview closed when the
// library page goes away.
void wireAssetLibrary(AppServices& services);

// The preview's overlay, laid over the main window's content by the window.
QWidget* makeAssetPreviewOverlay(AppServices& services, QWidget* parent);

}  // namespace Wiring
