#include "app/wiring/Wiring.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Features.h"
#include "app/wiring/Office.h"
#include "app/wiring/Shell.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/Web.h"
#include "app/wiring/Workspace.h"

namespace Wiring {

void wireAll(AppServices& services) {
  wireAppState(services);
  wireUIKit(services);
  wireAccount(services);
  wireChat(services);
  wireConversations(services);
  wireWorkspace(services);
  wireSkills(services);
  wireComposer(services);
  wireSkillForm(services);
  wireVoice(services);
  wireAgent(services);
  wireBrowserBridge(services);
  wireAccessKeys(services);
  wireTaskBoard(services);
  wireSceneHall(services);
  wireCloudDocs(services);
  wireAssetLibrary(services);
  wireExperts(services);
  wirePersonas(services);
  wireSidebar(services);
  wireOfficeEditor(services);
  wirePresentation(services);
  wireDecks(services);
  wireBlueprints(services);
  wireDataAnalysis(services);
  wireTravel(services);
  wireExpense(services);
  wireOfficeCentre(services);
  wireChatPanel(services);
  wireShell(services);
  wireDiagnostics(services);
  wireSettings(services);
  wireTaskRunner(services);
  wireMenuBarChat(services);
  wireSidePanel(services);
  wireOfficeWorkspace(services);  // after the side panel, whose tabs it closes
  wireSidePanelAgent(services);
  wireWebPanel(services);
  wireSidePanelBridge(services);
  wireH5Panel(services);
  wireWebChat(services);
  wireWebHosts(services);
  wireWebPages(services);
  wireChatPages(services);
  // Last: its environment releases the launch upload, which reads the union id wired above.
  wireLogUpload(services);
}

}  // namespace Wiring
