#include "ui/UndoHistoryReset.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace {

QTextDocument* undoableDocument(QObject* object) {
  if (auto* edit = qobject_cast<QTextEdit*>(object))
    return edit->isUndoRedoEnabled() ? edit->document() : nullptr;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(object))
    return edit->isUndoRedoEnabled() ? edit->document() : nullptr;
  return nullptr;
}

// Editing ends when the focus moves elsewhere in the app. A window losing activation (the user
// switching to another application) or a pop-up opening over the field does not end it.
class UndoHistoryResetFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        resetUndoHistoryOnNotification(watched);
    }
    return false;
  }
};

}  // namespace

bool resetUndoHistoryOnNotification(QObject* object) {
  QTextDocument* document = undoableDocument(object);
  if (!document || !(document->isUndoAvailable() || document->isRedoAvailable())) return false;
  document->clearUndoRedoStacks();
  return true;
}

void installUndoHistoryReset(QApplication& application) {
  // Installing the same filter object again keeps it installed once.
  static UndoHistoryResetFilter* filter = new UndoHistoryResetFilter(&application);
  application.installEventFilter(filter);
}
