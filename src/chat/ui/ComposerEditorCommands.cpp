#include "chat/ui/ComposerEditorCommands.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

namespace ComposerEditorCommands {

namespace {

void call(const std::function<void()>& callback) {
  if (callback) callback();
}

}  // namespace

Command commandForKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Up:
      return Command::moveUp;
    case Qt::Key_Down:
      return Command::moveDown;
    case Qt::Key_Escape:
      return Command::cancelOperation;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Command::insertNewline;
    default:
      return Command::other;
  }
}

bool shiftHeld() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool handleCommand(Command command, bool shift, const Inputs& inputs) {
  if (inputs.isMentionActive) {
    // While the popup is open its keys are swallowed even without a callback.
    switch (command) {
      case Command::moveUp:
        call(inputs.onMentionMoveUp);
        return true;
      case Command::moveDown:
        call(inputs.onMentionMoveDown);
        return true;
      case Command::cancelOperation:
        call(inputs.onMentionCancel);
        return true;
      case Command::insertNewline:
        if (!shift) {
          call(inputs.onMentionConfirm);
          return true;
        }
        break;
      case Command::other:
        break;
    }
  }
  if (command == Command::insertNewline) {
    if (shift) return false;
    call(inputs.onSubmit);
    return true;
  }
  return false;
}

bool isComposing(const QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    if (block.layout() && !block.layout()->preeditAreaText().isEmpty()) return true;
  return false;
}

UpdateOutcome applyBoundText(
    QTextDocument& document, QTextCursor& caret, const QString& bound,
    const std::function<QString(const QTextDocument&)>& expandLongPastes,
    const std::function<bool(QTextDocument&, const QString&)>& restoreLongPasteChips) {
  if (isComposing(document)) return UpdateOutcome::composing;
  const QString plain = document.toPlainText();
  if (bound.isEmpty()) {
    if (plain.isEmpty()) return UpdateOutcome::unchanged;
    document.clear();
    caret = QTextCursor(&document);
    return UpdateOutcome::cleared;
  }
  const QString current = expandLongPastes ? expandLongPastes(document) : plain;
  if (current == bound) return UpdateOutcome::unchanged;
  if (!restoreLongPasteChips || !restoreLongPasteChips(document, bound))
    document.setPlainText(bound);
  caret = QTextCursor(&document);
  caret.movePosition(QTextCursor::End);
  return UpdateOutcome::replaced;
}

bool pasteHasImageOrFiles(const QMimeData* data) {
  if (!data) return false;
  if (data->hasImage() || data->hasFormat(QStringLiteral("image/png")) ||
      data->hasFormat(QStringLiteral("image/tiff")))
    return true;
  if (!data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace ComposerEditorCommands
