#pragma once

#include "chat/engine/NativeFolderBinding.h"
#include "chat/engine/SessionFolderAnswer.h"

#include <QString>

#include <optional>

// The folder scope of one tool call of the agent, and the tagging of its refused reply.
namespace ActionScope {

// `text` without the spaces and tabs at either end; line breaks stay.
QString trimBlanks(const QString& text);

// The binding of a tool call of `sessionId`: a scheduled task's lease decides first (its
// folder, or a refusal when the task has none); else the session's folder as this machine
// knows it. A session known without a folder gets no folder either: the user's home folder is
// granted only where the user bound the session to it.
NativeFolderBinding resolve(const QString& sessionId, const std::optional<QString>& leasedFolder,
                            const SessionFolderAnswer& answer);

// The reply of an unresolved call, tagged: a failing reply object (`ok` false, or an `error`
// key) without `scope_error` gains the binding's code there. Every other text is unchanged.
QString scopeErrorReply(const QString& reply, const NativeFolderBinding& binding);

}  // namespace ActionScope
