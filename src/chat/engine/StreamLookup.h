#pragma once

#include "chat/engine/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

// Where a stream event finds what it changes. Every lookup scans from the end of the list, so
// the newest of several matches wins.
namespace StreamLookup {

// The last tool step of that tool id that still runs.
std::optional<qsizetype> runningToolCallIndex(const QList<ThinkingStep>& steps,
                                              const QString& toolId);
// The last tool step of that tool id in any status; for an empty id simply the last tool step.
std::optional<qsizetype> toolCallIndexForResult(const QList<ThinkingStep>& steps,
                                                const QString& toolUseId);
// The last tool block whose step has that tool id.
std::optional<qsizetype> toolBlockIndex(const QList<ContentBlock>& blocks, const QString& toolId);
// The last text block.
std::optional<qsizetype> lastTextBlock(const QList<ContentBlock>& blocks);
// The first message with that id.
std::optional<qsizetype> messageIndex(const QList<ChatMessage>& messages, const QString& id);

}  // namespace StreamLookup
