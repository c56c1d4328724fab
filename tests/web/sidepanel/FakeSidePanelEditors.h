#pragma once

#include "support/FakeNeighbourCalls.h"
#include "web/sidepanel/SidePanelEditors.h"
#include "web/sidepanel/SidePanelState.h"

#include <functional>
#include <memory>

// The editors behind tabs as a test sets them: each answer is a function named after the call;
// one left empty answers as no editors would, and `movesTabs` follows whether either move is set.
struct FakeSidePanelEditors final : SidePanelEditors {
  std::function<std::optional<SidePanelEditorTab>(const QString&)> openEditorTabAnswer;
  std::function<bool(const SidePanelTab&)> editorShowsTabAnswer;
  std::function<void(const PanelOwner&, const QString&, std::function<void(bool)>)>
      closeThroughEditorCall;
  std::function<void(const PanelOwner&, const SidePanelTab&)> moveToWorkspaceCall;
  std::function<void(const PanelOwner&, const SidePanelTab&)> openInWindowCall;

  std::optional<SidePanelEditorTab> openEditorTab(const QString& path) override {
    return FakeNeighbourCalls::ask(openEditorTabAnswer, std::optional<SidePanelEditorTab>(), path);
  }
  bool editorShowsTab(const SidePanelTab& tab) override {
    return FakeNeighbourCalls::ask(editorShowsTabAnswer, false, tab);
  }
  void closeThroughEditor(const PanelOwner& owner, const QString& tabId,
                          std::function<void(bool)> done) override {
    if (!closeThroughEditorCall) return done(true);
    closeThroughEditorCall(owner, tabId, std::move(done));
  }
  bool movesTabs() const override { return moveToWorkspaceCall || openInWindowCall; }
  void moveToWorkspace(const PanelOwner& owner, const SidePanelTab& tab) override {
    FakeNeighbourCalls::tell(moveToWorkspaceCall, owner, tab);
  }
  void openInWindow(const PanelOwner& owner, const SidePanelTab& tab) override {
    FakeNeighbourCalls::tell(openInWindowCall, owner, tab);
  }

  // Binds a new fake to the store's port and hands it back for the test to fill.
  template <class Store>
  static FakeSidePanelEditors& bindTo(Store& store) {
    auto fake = std::make_shared<FakeSidePanelEditors>();
    store.editors().bind(fake);
    return *fake;
  }
};
