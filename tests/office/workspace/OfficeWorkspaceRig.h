#pragma once

// The workspace over real editors on the shipped page, a real side-panel store and real
// windows under X, with the file panels answered as the test says.
#include "FakeOfficeWorkspaceNeighbours.h"
#include "office/editor/OfficeEditorRig.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeFileWorkspaceWindow.h"
#include "office/workspace/OfficePanels.h"
#include "office/workspace/OfficeWorkspace.h"
#include "ui/ThemeManager.h"
#include "web/sidepanel/SidePanelStore.h"

class ScriptedPanels final : public OfficePanels {
 public:
  QStringList files;
  std::optional<QString> saveTarget;
  QStringList suggested;
  QStringList revealed;

  QStringList chooseFiles(QWidget*) override { return files; }
  std::optional<QString> chooseSaveTarget(QWidget*, const QString& name,
                                          const QString& extension) override {
    suggested << name + u'|' + extension;
    return saveTarget;
  }
  void reveal(const QString& path) override { revealed << path; }
  void openWithSystem(const QString&) override {}
};

class OfficeWorkspaceRig : public OfficeEditorRig {
 protected:
  void SetUp() override {
    OfficeEditorRig::SetUp();
    store = std::make_unique<SidePanelStore>(SidePanelStore::Environment{
        owner.settings,
        [this] { return owner.config.tenantCode(); },
        [this] { return session; },
        [] { return std::optional<QString>(); },
        nullptr,
        nullptr,
        true,
    });
    neighbours = std::make_shared<FakeOfficeWorkspaceNeighbours>();
    FakeOfficeWorkspaceNeighbours::Answers& answers = neighbours->answers;
    answers.isAuthenticated = [] { return true; };
    answers.currentSessionId = [this] { return session; };
    answers.hasConversation = [this](const QString& id) { return conversations.contains(id); };
    answers.switchToSession = [this](const QString& id) { session = id; };
    answers.toast = [this](const QString& message) { toasts << message; };
    workspace = std::make_unique<OfficeWorkspace>(OfficeWorkspace::Parts{owner.config,
                                                                         owner.settings,
                                                                         io,
                                                                         dialogs,
                                                                         panels,
                                                                         *store,
                                                                         ThemeManager::shared(),
                                                                         [this] { return profile; },
                                                                         clipboard,
                                                                         {}});
    workspace->neighbours().bind(neighbours);
  }
  void TearDown() override {
    workspace.reset();
    store.reset();
  }

  // Runs an open to its end; the error text, empty when it opened.
  QString openNow(OfficeWorkspace::OpenRequest request) {
    std::optional<QString> error;
    workspace->open(std::move(request), [&](OfficeOutcome<OfficeDone> done) {
      error = done.isOk() ? QString() : done.error().message;
    });
    EXPECT_TRUE(waitUntil([&] { return error.has_value(); }, 10s));
    return error.value_or(QStringLiteral("<no answer>"));
  }
  const SidePanelTab* tabOf(const PanelOwner& panel, const QString& path) {
    const auto state = store->states().constFind(panel);
    return state == store->states().constEnd()
               ? nullptr
               : state->tabWithKey(QStringLiteral("file:") + OfficeFiles::canonicalPath(path));
  }

  std::optional<QString> session = QStringLiteral("s1");
  QStringList conversations;
  QStringList toasts;
  std::shared_ptr<FakeOfficeWorkspaceNeighbours> neighbours;
  ScriptedPanels panels;
  std::unique_ptr<SidePanelStore> store;
  std::unique_ptr<OfficeWorkspace> workspace;
};
