#pragma once

#include "chat/sessions/Conversation.h"
#include "chat/sessions/SessionFolderRegistry.h"

#include <QList>
#include <QPointer>

#include <optional>

class ConversationService;
class ProjectSessionRow;
class WebSocketChatService;

// What the session lists of a project and of an expert share: the first frame from the list's
// cache file, and the rows' running, selected and divider states.
namespace SessionListFrame {

// The cached list of `kind` and `id`, its folders recorded, newest first (a stable sort); none
// when there is no file or it does not read.
std::optional<Conversations> cached(SessionFolderRegistry& folders,
                                    ConversationService& conversations,
                                    SessionFolderRegistry::ListKind kind, const QString& id);

// Running while streaming, selected while shown, a divider on every row but the last.
void applyRowStates(const QList<QPointer<ProjectSessionRow>>& rows,
                    const WebSocketChatService& chat);

}  // namespace SessionListFrame
