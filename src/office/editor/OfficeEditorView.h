#pragma once

#include <QPointer>
#include <QWidget>

class OfficeEditor;
class QLabel;

// One editor's surface: its status line over its page. The editor lives elsewhere (with the
// tab it belongs to); when this view goes, the page's web view is handed back unharmed, so that
// switching tabs never reloads the document.
class OfficeEditorView : public QWidget {
  Q_OBJECT

 public:
  explicit OfficeEditorView(OfficeEditor* editor, QWidget* parent = nullptr);
  ~OfficeEditorView() override;

  OfficeEditor* editor() const { return editor_; }
  QString statusText() const;

 private:
  void refresh();

  QPointer<OfficeEditor> editor_;
  QLabel* status_;
};
