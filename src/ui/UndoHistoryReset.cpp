#include "ui/UndoHistoryReset.h"

#include <QApplication>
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

}  // namespace

bool resetUndoHistoryOnNotification(QObject* object) {
  QTextDocument* document = undoableDocument(object);
  if (!document || !(document->isUndoAvailable() || document->isRedoAvailable())) return false;
  document->clearUndoRedoStacks();
  return true;
}

void installUndoHistoryReset(QApplication& application) {
  QObject::connect(&application, &QApplication::focusChanged, &application,
                   [](QWidget* old, QWidget*) {
                     if (old) resetUndoHistoryOnNotification(old);
                   });
}
