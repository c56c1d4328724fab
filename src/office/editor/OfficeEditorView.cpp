#include "office/editor/OfficeEditorView.h"

#include "office/editor/OfficeEditor.h"
#include "ui/KitLayout.h"

#include <QLabel>
#include <QVBoxLayout>

OfficeEditorView::OfficeEditorView(OfficeEditor* editor, QWidget* parent)
    : QWidget(parent), editor_(editor), status_(new QLabel(this)) {
  setObjectName(QStringLiteral("OfficeEditorView"));
  auto* layout = kitColumn(this, {0, 0, 0, 0}, 0);
  status_->setWordWrap(true);
  status_->setContentsMargins(12, 6, 12, 6);
  layout->addWidget(status_);
  if (WebView* web = editor_->webView()) {
    layout->addWidget(web, 1);
    web->show();
  }
  connect(editor_, &OfficeEditor::changed, this, &OfficeEditorView::refresh);
  refresh();
}

OfficeEditorView::~OfficeEditorView() {
  if (!editor_) return;
  if (WebView* web = editor_->webView(); web && web->parent() == this) {
    web->hide();
    web->setParent(nullptr);
  }
}

QString OfficeEditorView::statusText() const {
  return status_->text();
}

void OfficeEditorView::refresh() {
  if (!editor_) return;
  status_->setText(editor_->status());
  status_->setVisible(!editor_->status().isEmpty());
}
