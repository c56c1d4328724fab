#pragma once

#include "chat/engine/ContentBlock.h"
#include "chat/engine/ThinkingStep.h"

#include <QDateTime>
#include <QList>
#include <QString>

// How streamed pieces join a reply: consecutive text forms one text block, consecutive
// thinking one thinking block and one thinking step.
namespace StreamAppend {

// Extends the last block when it is a text block, else starts a new one.
void text(QList<ContentBlock>& blocks, const QString& text);
// Extends the last block when it is a thinking block, else starts a new one.
void thinking(QList<ContentBlock>& blocks, const QString& text);
// Extends the last step when it is a thinking step (whatever its status), else starts a new,
// completed one at `now`.
void thinkingStep(QList<ThinkingStep>& steps, const QString& text, const QDateTime& now);

}  // namespace StreamAppend
