#pragma once

#include "core/Port.h"
#include "web/host/PanelOwner.h"

#include <QString>

#include <functional>
#include <optional>

struct SidePanelTab;

// An open office editor that has a tab of its own in some owner's panel.
struct SidePanelEditorTab {
  PanelOwner owner;
  QString tabId;
};

// The editors behind the side panel's tabs of office files, as the store and the tab bar ask
// for them. The side panel owns the interface; the office workspace answers it.
class SidePanelEditors {
 public:
  virtual ~SidePanelEditors() = default;

  // For the signed-in account's open editor of `path` (already standardised) that has a tab:
  // switches the chat to its session, brings its window to the front and names its tab.
  virtual std::optional<SidePanelEditorTab> openEditorTab(const QString& path) = 0;
  // Whether an open editor shows the tab's file, so the tab closes through that editor.
  virtual bool editorShowsTab(const SidePanelTab& tab) = 0;
  // Asks the editor of the owner's tab to close (the user may be asked to save); `done` tells
  // on the main thread whether it closed.
  virtual void closeThroughEditor(const PanelOwner& owner, const QString& tabId,
                                  std::function<void(bool closed)> done) = 0;

  // Whether a tab of an office file may move to the file workspace or a window of its own.
  virtual bool movesTabs() const = 0;
  // The tab's editor (opened for its address, owner and id) into the file workspace window.
  virtual void moveToWorkspace(const PanelOwner& owner, const SidePanelTab& tab) = 0;
  // The tab's editor into a window of its own, or that window to the front.
  virtual void openInWindow(const PanelOwner& owner, const SidePanelTab& tab) = 0;
};

// No editors: files open as plain tabs, tabs close through the store alone, and the chip's
// menu leaves the two moving entries out.
class NoSidePanelEditors : public SidePanelEditors {
 public:
  std::optional<SidePanelEditorTab> openEditorTab(const QString&) override { return std::nullopt; }
  bool editorShowsTab(const SidePanelTab&) override { return false; }
  void closeThroughEditor(const PanelOwner&, const QString&,
                          std::function<void(bool)> done) override {
    if (done) done(true);
  }
  bool movesTabs() const override { return false; }
  void moveToWorkspace(const PanelOwner&, const SidePanelTab&) override {}
  void openInWindow(const PanelOwner&, const SidePanelTab&) override {}
};

using SidePanelEditorsPort = Port<SidePanelEditors, NoSidePanelEditors>;
