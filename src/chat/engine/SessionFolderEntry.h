#pragma once

#include <QString>

// A session's entry in the session-folder registry as the chat engine reads it: its project
// container and its own bound folder, each the empty text when unknown.
struct SessionFolderEntry {
  QString containerId;
  QString folder;

  friend bool operator==(const SessionFolderEntry&, const SessionFolderEntry&) = default;
};
