#include "chat/engine/RoundKeeper.h"

#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/SessionFiles.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/Background.h"
#include "core/MainThreadCheck.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

// The last of a settled round: the changes its project snapshot saw, as a card on its reply.

void RoundKeeper::finalizeProjectSnapshot(const ProjectSnapshotHandle& handle, const QString& msgId,
                                          bool fallback) {
  VELTO_EXPECT_MAIN_THREAD();
  // The worker keeps the snapshots alive: the engine may be gone by then.
  backgroundThreadPool(BackgroundPool::ui)
      .start([self = QPointer(&engine_), handle, msgId, fallback,
              snapshots = engine_.snapshots().share()] {
        const QList<ProjectFileChange> changes = snapshots->changes(handle);
        if (changes.isEmpty()) {
          snapshots->discard(handle);
          return;
        }
        // Guarded by the application, not the engine: a copy nobody shows is discarded.
        postToMain(
            QCoreApplication::instance(), [self, handle, msgId, fallback, changes, snapshots] {
              if (!self) {  // discards the snapshot when the engine is gone
                snapshots->discard(handle);
                return;
              }
              engineInside(*self).keeper.appendFileChangeCard(msgId, handle, changes, fallback);
            });
      });
}

void RoundKeeper::appendFileChangeCard(const QString& msgId, const ProjectSnapshotHandle& handle,
                                       const QList<ProjectFileChange>& changes, bool fallback) {
  VELTO_EXPECT_MAIN_THREAD();
  Messages list = engine_.messages();
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (std::as_const(list)[i].id != msgId) continue;
    ContentBlock card = ContentBlock::makeFileChange({handle, changes});
    card.cardSessionId = engine_.currentSessionId().value_or(QString());
    card.cardMessageId = msgId;
    list[i].contentBlocks.append(std::move(card));
    core_.shown.setMessages(list);
    // Saved at once: the card outlives a sign-out that comes before the next save.
    if (const std::optional<QString> sessionId = engine_.currentSessionId())
      core_.files.writeSessionMessagesFile(list, *sessionId);
    EngineTurnLog::info(QStringLiteral("📝 fileChange card") +
                        (fallback ? QStringLiteral(" (fallback)") : QString()) +
                        QStringLiteral(" msgId=") + EngineTurnLog::shortId(msgId) +
                        QStringLiteral(" changes=") + QString::number(changes.size()));
    return;
  }
  // Without its card the user can no longer undo these changes: the snapshot has no use.
  engine_.snapshots()->discard(handle);
}
