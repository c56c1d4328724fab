#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/WebSocketChatService.h"

#include "core/MainThreadCheck.h"

#include <QCoreApplication>
#include <QThreadPool>

void WebSocketChatService::finalizeProjectSnapshot(const ProjectSnapshotHandle& handle,
                                                   const QString& msgId, bool fallback) {
  VELTO_EXPECT_MAIN_THREAD();
  // The worker gets its own copies of the hooks it calls: the engine may be gone by then.
  auto changesOf = hooks_.projectSnapshotChanges;
  auto discard = hooks_.discardProjectSnapshot;
  QThreadPool::globalInstance()->start([self = QPointer(this), handle, msgId, fallback,
                                        changesOf = std::move(changesOf),
                                        discard = std::move(discard)] {
    const QList<ProjectFileChange> changes =
        changesOf ? changesOf(handle) : QList<ProjectFileChange>();
    if (changes.isEmpty()) {
      if (discard) discard(handle);
      return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, handle, msgId, fallback, changes, discard] {
          if (!self) {
            if (discard) discard(handle);
            return;
          }
          self->appendFileChangeCard(msgId, handle, changes, fallback);
        },
        Qt::QueuedConnection);
  });
}

void WebSocketChatService::appendFileChangeCard(const QString& msgId,
                                                const ProjectSnapshotHandle& handle,
                                                const QList<ProjectFileChange>& changes,
                                                bool fallback) {
  VELTO_EXPECT_MAIN_THREAD();
  Messages list = messages();
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (std::as_const(list)[i].id != msgId) continue;
    list[i].contentBlocks.append(ContentBlock::makeFileChange({handle, changes}));
    setMessages(list);
    EngineTurnLog::info(QStringLiteral("📝 fileChange card") +
                        (fallback ? QStringLiteral(" (fallback)") : QString()) +
                        QStringLiteral(" msgId=") + EngineTurnLog::shortId(msgId) +
                        QStringLiteral(" changes=") + QString::number(changes.size()));
    return;
  }
  // Without its card the user can no longer undo these changes: the snapshot has no use.
  if (hooks_.discardProjectSnapshot) hooks_.discardProjectSnapshot(handle);
}
