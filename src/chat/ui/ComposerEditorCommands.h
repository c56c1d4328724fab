#pragma once

#include <QString>

#include <functional>

class QKeyEvent;
class QMimeData;
class QTextCursor;
class QTextDocument;

// The decisions the composer's editor hands over, without a widget: what a key command does
// (Enter sends, Shift-Enter breaks the line, the arrows, Enter and Escape drive an open mention
// popup), how a new draft text is pushed into the live document without disturbing typing,
// and whether Paste would bring an image or files.
//
// The editor hooks them in its key handling and its update step:
//   keyPressEvent: if (handleCommand(commandForKey(e), shiftHeld(), inputs)) { accept; return; }
//   when the bound draft changes: applyBoundText(document, caret, draft, expand, restore);
//   canInsertFromMimeData / the Paste action: pasteHasImageOrFiles(mime) || default.
namespace ComposerEditorCommands {

enum class Command { moveUp, moveDown, cancelOperation, insertNewline, other };

// The callbacks of the latest editor inputs; unset callbacks are allowed.
struct Inputs {
  std::function<void()> onSubmit;
  bool isMentionActive = false;
  std::function<void()> onMentionMoveUp;
  std::function<void()> onMentionMoveDown;
  std::function<void()> onMentionConfirm;
  std::function<void()> onMentionCancel;
};

// The command of a key press (Return and Enter are insertNewline, whatever the modifiers).
Command commandForKey(const QKeyEvent& event);
// Whether Shift is held now, read from the application's current modifier state.
bool shiftHeld();
// True when the command was handled and the editor must not perform it.
bool handleCommand(Command command, bool shiftHeld, const Inputs& inputs);

enum class UpdateOutcome { untouched, composing, cleared, unchanged, replaced };

// Whether an input method is composing text in the document (pre-edit text shows).
bool isComposing(const QTextDocument& document);
// Pushes the bound draft into the document: nothing while composing; an empty draft empties
// the document at once; a draft equal to the document's text with long pastes expanded
// (`expandLongPastes`, plain text when unset) changes nothing; any other draft replaces the
// content (`restoreLongPasteChips` may rebuild it with chips and returns whether it did; else
// plain text) and puts the caret at the end.
UpdateOutcome applyBoundText(
    QTextDocument& document, QTextCursor& caret, const QString& bound,
    const std::function<QString(const QTextDocument&)>& expandLongPastes,
    const std::function<bool(QTextDocument&, const QString&)>& restoreLongPasteChips);

// Whether a paste of this data brings an image (PNG or TIFF data, or an image) or local files.
bool pasteHasImageOrFiles(const QMimeData* data);

}  // namespace ComposerEditorCommands
