#pragma once

#include "chat/engine/FolderFileIndex.h"

#include <QString>

// What the folder check of a turn found: the index to keep (with its summaries, without the
// search), the text for the request and the text the user sees on the check's step.
struct FolderCheckOutcome {
  FolderFileIndex index;
  QString contextText;
  QString statusText;
};
