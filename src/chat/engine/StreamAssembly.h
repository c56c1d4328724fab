#pragma once

#include "chat/engine/ContentBlock.h"
#include "chat/engine/LocalToolOutcome.h"

#include <QHash>
#include <QList>
#include <QString>

// How a session's streamed reply is put together before it reaches the shown message: the
// blocks in display order, tool cards held back until the sentence before them ends, the text
// not yet released at a sentence break, and whether a publish is already scheduled. One per
// session at a time; never stored on disk.
struct StreamAssembly {
  QList<ContentBlock> contentBlocks;
  QList<ContentBlock> pendingInlineCards;
  int charsSinceCardQueued = 0;
  quint64 pendingCardFlushGen = 0;  // voids a delayed card release armed before a newer one
  QString sentenceBuffer;
  QString rawText;
  QString msgId;
  bool publishScheduled = false;
  // The text reached the reply's cap: it was cut there and the round ended.
  bool truncated = false;
  // This machine's outcome of each tool step it ran, by step id: the service's later result
  // for the step does not overrule it.
  QHash<QString, LocalToolOutcome> localOutcomes;
};
