#pragma once

#include "office/OfficeOutcome.h"

#include <QString>

#include <functional>

class OfficeEditor;

// What an editor asks of the workspace around it (the open-editor registry, recent files, the
// theme, chat bindings). Until the workspace lands the null object answers: light theme, no
// other editor, nothing recorded.
class OfficeEditorWorkspace {
 public:
  virtual ~OfficeEditorWorkspace() = default;
  virtual bool isDarkMode() const = 0;
  // Another open editor shows `path` (canonical form).
  virtual bool isOpenInAnotherEditor(const OfficeEditor& editor, const QString& path) const = 0;
  virtual void recordRecent(const QString& path) = 0;
  // A save under a new name moved the editor to its new file.
  virtual void editorMoved(OfficeEditor& editor, const QString& previousPath) = 0;
  // The editor was torn down: it leaves every list that holds it.
  virtual void forgetEditor(OfficeEditor& editor) = 0;
  // Whether the editor shows in a window of its own, and whether its document chat is on screen
  // there; the page offers its window and chat buttons by them.
  virtual bool showsInWindow(const OfficeEditor& editor) const {
    (void)editor;
    return false;
  }
  virtual bool documentChatShown(const OfficeEditor& editor) const {
    (void)editor;
    return false;
  }
  // The page asked to fill the screen with its window, to move into a window of its own, or to
  // show its document chat; a workspace without windows has nothing to do.
  virtual void pageAskedZoom(OfficeEditor& editor) { (void)editor; }
  virtual void pageAskedOwnWindow(OfficeEditor& editor) { (void)editor; }
  virtual void pageAskedDocumentChat(OfficeEditor& editor) { (void)editor; }
  // A selection was quoted: the chat that will carry the quote comes into view.
  virtual void referenceCaptured(OfficeEditor& editor) { (void)editor; }
  // Opens `path` (a file just written for the user, such as an export copy) in an editor.
  virtual void openFile(const QString& path, std::function<void(OfficeOutcome<OfficeDone>)> done) {
    (void)path;
    done(OfficeError{QStringLiteral("文档编辑器还不可用")});
  }
};

class NoOfficeEditorWorkspace final : public OfficeEditorWorkspace {
 public:
  bool isDarkMode() const override { return false; }
  bool isOpenInAnotherEditor(const OfficeEditor&, const QString&) const override { return false; }
  void recordRecent(const QString&) override {}
  void editorMoved(OfficeEditor&, const QString&) override {}
  void forgetEditor(OfficeEditor&) override {}
};
