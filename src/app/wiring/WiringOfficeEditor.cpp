#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/OfficeWorkspaceParts.h"
#include "app/ShellPorts.h"
#include "app/wiring/Office.h"

#include "core/OfficeEditorKind.h"
#include "office/OfficeFiles.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeWorkspace.h"
#include "web/WebProfile.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QUrl>

namespace {

// The shipped page edits every kind the editor knows; old binary .doc and .xls files reach it
// as the packages the service converts them to while opening.
bool editsInShippedPage(const QString& path) {
  return officeEditorKind(path).has_value();
}

// A file handed to the app opens in the workspace when its kind edits in the shipped page.
class EditorFileOpening : public ShellFileOpening {
 public:
  explicit EditorFileOpening(AppServices& services) : services_(services) {}
  void openFile(const QString& path, std::function<void(const QString& error)> done) override {
    const OfficeOutcome<QString> checked = normalizedOfficePath(path);
    if (!checked.isOk()) return done(checked.error().message);
    if (!editsInShippedPage(checked.value())) return done(QStringLiteral("文档编辑器还不可用"));
    services_.features().office().workspace->open(
        {checked.value()}, [done](OfficeOutcome<OfficeDone> opened) {
          done(opened.isOk() ? QString() : opened.error().message);
        });
  }

 private:
  AppServices& services_;
};
}  // namespace

namespace Wiring {

void wireOfficeEditor(AppServices& services) {
  services.shellPorts().fileOpening.bind(std::make_shared<EditorFileOpening>(services));
}

QWidget* makeOfficeEditorView(AppServices& services, const SidePanelTab& tab,
                              const PanelOwner& owner) {
  const QUrl url(tab.url);
  const QString path = url.isLocalFile() ? url.toLocalFile() : tab.url;
  if (!editsInShippedPage(path) || WebProfile::unavailableReason()) return nullptr;
  OfficeWorkspace& workspace = *services.features().office().workspace;
  return new OfficeEditorPane(workspace, workspace.editorFor(path, owner, tab.id), false);
}

QList<OfficeEditor*> openOfficeEditors(AppServices& services) {
  return services.features().office().workspace->openEditors();
}

}  // namespace Wiring
