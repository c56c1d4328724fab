#pragma once

#include "chat/sessions/HistoryMergeInput.h"
#include "chat/sessions/HistoryMergeResult.h"
#include "chat/sessions/HistoryPage.h"
#include "chat/sessions/MessageFetchMode.h"

#include <QList>
#include <QString>

// Where a fetched page of a session's history meets what the chat shows. A page of a session
// that is no longer shown is refused, a streaming reply is left alone, local copies of messages
// that the page holds in their server form are removed, and a first page never replaces a
// longer shown list. Pure: the caller applies the result on the main thread.
namespace HistoryMerge {

inline constexpr int pageSize = 30;

// `pageNumber` is the page that was requested.
HistoryMergeResult merge(const HistoryMergeInput& chat, const QString& sessionId,
                         const HistoryPage& page, MessageFetchMode mode, int pageNumber);

// Removes the messages at `indices` (ascending, in range) keeping the others' order; how many
// it removed.
qsizetype dropMessages(QList<ChatMessage>& messages, const QList<qsizetype>& indices);

}  // namespace HistoryMerge
