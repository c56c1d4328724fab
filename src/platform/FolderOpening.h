#pragma once

#include <QString>

#include <functional>

class QObject;

// Opens a folder in the desktop's file manager through xdg-open, as Qt's opener does, but hears
// how that ended, since Qt's opener only starts it: `failed` hears why (in the user's words)
// when there is no opener, it cannot start, or it ends without success (no program for folders
// on this desktop, the folder gone). Nothing is heard while it runs, or once it succeeded.
// `failed` is queued on `context`'s thread, never called inside this call, and not at all once
// `context` is gone.
namespace FolderOpening {

void open(const QString& folder, QObject* context,
          std::function<void(const QString& reason)> failed);

}  // namespace FolderOpening
