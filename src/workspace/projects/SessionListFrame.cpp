#include "workspace/projects/SessionListFrame.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationListCache.h"
#include "chat/sessions/ConversationService.h"
#include "workspace/projects/ProjectSessionRow.h"

#include <QFile>

#include <algorithm>

std::optional<Conversations> SessionListFrame::cached(SessionFolderRegistry& folders,
                                                      ConversationService& conversations,
                                                      SessionFolderRegistry::ListKind kind,
                                                      const QString& id) {
  std::optional<Conversations> list;
  if (const std::optional<QString> path = folders.sessionListURL(kind, id)) {
    QFile file(*path);
    if (file.open(QIODevice::ReadOnly)) list = ConversationListCache::decode(file.readAll());
  }
  if (!list) return std::nullopt;
  conversations.syncSessionFolders(*list);
  std::stable_sort(list->begin(), list->end(), [](const Conversation& a, const Conversation& b) {
    return a.updatedAt > b.updatedAt;
  });
  return list;
}

void SessionListFrame::applyRowStates(const QList<QPointer<ProjectSessionRow>>& rows,
                                      const WebSocketChatService& chat) {
  const std::optional<QString> current = chat.currentSessionId();
  const auto& streaming = chat.streamingSessionIds();
  for (qsizetype i = 0; i < rows.size(); ++i) {
    ProjectSessionRow* row = rows[i];
    if (!row) continue;
    const QString& id = row->conversation().id;
    row->setRunning(streaming.contains(id));
    row->setSelected(current && *current == id);
    row->setShowDivider(i + 1 < rows.size());
  }
}
