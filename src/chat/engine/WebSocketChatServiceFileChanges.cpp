#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineTurnLog.h"

#include "core/Background.h"
#include "core/MainThreadCheck.h"

#include <QCoreApplication>
#include <QThreadPool>

void WebSocketChatService::finalizeProjectSnapshot(const ProjectSnapshotHandle& handle,
                                                   const QString& msgId, bool fallback) {
  VELTO_EXPECT_MAIN_THREAD();
  // The worker keeps the snapshots alive: the engine may be gone by then.
  backgroundThreadPool(BackgroundPool::ui)
      .start([self = QPointer(this), handle, msgId, fallback, snapshots = snapshots_.share()] {
        const QList<ProjectFileChange> changes = snapshots->changes(handle);
        if (changes.isEmpty()) {
          snapshots->discard(handle);
          return;
        }
        // Guarded by the application, not the engine: a copy nobody shows is discarded.
        postToMain(QCoreApplication::instance(),
                   [self, handle, msgId, fallback, changes, snapshots] {
                     if (!self) {
                       snapshots->discard(handle);
                       return;
                     }
                     self->appendFileChangeCard(msgId, handle, changes, fallback);
                   });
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
    ContentBlock card = ContentBlock::makeFileChange({handle, changes});
    card.cardSessionId = currentSessionId().value_or(QString());
    card.cardMessageId = msgId;
    list[i].contentBlocks.append(std::move(card));
    setMessages(list);
    EngineTurnLog::info(QStringLiteral("📝 fileChange card") +
                        (fallback ? QStringLiteral(" (fallback)") : QString()) +
                        QStringLiteral(" msgId=") + EngineTurnLog::shortId(msgId) +
                        QStringLiteral(" changes=") + QString::number(changes.size()));
    return;
  }
  // Without its card the user can no longer undo these changes: the snapshot has no use.
  snapshots_->discard(handle);
}
