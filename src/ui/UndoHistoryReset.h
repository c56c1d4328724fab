#pragma once

class QApplication;
class QObject;

// Editing in a text view ends when it loses focus; its undo history is dropped then, so the
// standard undo command cannot step back into text the user has finished with.

// Clears the undo history of `object` when it is a text edit that allows undo and has
// something to undo or redo; returns whether it did.
bool resetUndoHistoryOnNotification(QObject* object);

// Calls resetUndoHistoryOnNotification with every widget that loses the focus, for the life
// of the application. Called once at start-up.
void installUndoHistoryReset(QApplication& application);
