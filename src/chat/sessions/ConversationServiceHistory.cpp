#include "chat/sessions/ConversationService.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/sessions/HistoryMerge.h"
#include "chat/sessions/HistoryTrace.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"

void ConversationService::fetchMessages(const QString& sessionId, int page, MessageFetchMode mode,
                                        FetchFailure onFailure) {
  VELTO_EXPECT_MAIN_THREAD();
  // No view waits for a page that was never asked for.
  if (!history_.fetch({sessionId, page, mode}, engine_.currentSessionId(),
                      historyDelivery(std::move(onFailure))))
    lowerLoadingFlag(mode);
}

void ConversationService::loadMoreMessages() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> current = engine_.currentSessionId();
  if (!current || engine_.isLoadingMore() || !engine_.hasMoreMessages()) return;
  engine_.beginLoadingMore();
  fetchMessages(*current, currentMessagePage + 1, MessageFetchMode::loadMore);
}

void ConversationService::refreshTail(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  history_.refreshTail(sessionId, engine_.currentSessionId(), historyDelivery({}));
}

void ConversationService::rateMessage(const QString& messageId, const QString& sessionId,
                                      int chosen) {
  ratings_.rateMessage(messageId, sessionId, chosen);
}

void ConversationService::loadCloud(const HistoryFetchRequest& request, const HistoryPage& page) {
  VELTO_EXPECT_MAIN_THREAD();
  const HistoryMergeInput shown{engine_.currentSessionId(), engine_.messages(),
                                engine_.streamingSessionIds(), engine_.hasMoreMessages(),
                                engine_.restoredFromCache()};
  const HistoryMergeResult merged =
      HistoryMerge::merge(shown, request.sessionId, page, request.mode, request.page);
  HistoryTrace::write(merged.trace);
  if (merged.clearsInterruption) engine_.clearInterruption(request.sessionId);
  if (merged.currentMessagePage) currentMessagePage = *merged.currentMessagePage;
  engine_.appendHistoryPage(
      {merged.messages, merged.isLoadingMessages, merged.isLoadingMore, merged.hasMoreMessages});
  // After the merge, so that an attachment finds its message in the list the page left.
  if (merged.startsDownloads) attachments_.download(page.downloads, request.sessionId);
}

void ConversationService::loadFromDiskFallback(const HistoryFetchRequest& request,
                                               const QString& reason,
                                               const FetchFailure& onFailure) {
  VELTO_EXPECT_MAIN_THREAD();
  if (request.mode == MessageFetchMode::loadMore)
    engine_.endLoadingMore();
  else
    engine_.endHistoryLoad();
  // Only an empty chat of the shown session falls back: what is shown is never replaced by
  // the older copy on disk.
  const auto showsEmptyChat = [this, sessionId = request.sessionId] {
    return engine_.currentSessionId() == sessionId && engine_.messages().isEmpty();
  };
  if (request.mode != MessageFetchMode::firstPage || !showsEmptyChat()) {
    if (onFailure) onFailure(reason);
    return;
  }
  // The file is read and its images decoded off the main thread; the chat is checked again
  // when it lands, since the user may have moved on or written meanwhile.
  runInBackground(
      BackgroundPool::ui, this,
      [file = engine_.cacheStore().messagesFile(request.sessionId),
       attachments = engine_.sessionAttachmentsDirectory()] {
        return SessionCacheStore::readMessagesFile(file, attachments);
      },
      [this, request, reason, onFailure,
       showsEmptyChat](const std::optional<QList<ChatMessage>>& cached) {
        if (cached && showsEmptyChat()) {
          engine_.showStoredMessages(*cached);
          engine_.loadThinkingSteps(request.sessionId);
          HistoryTrace::write(
              HistoryTrace::info(QStringLiteral("fetch→disk-fallback sid=%1 cached=%2")
                                     .arg(HistoryTrace::sid(request.sessionId))
                                     .arg(cached->size())));
        }
        if (onFailure) onFailure(reason);
      });
}

HistoryFetchDelivery ConversationService::historyDelivery(FetchFailure onFailure) {
  // A landed page ends a landed reload's retries: the failure callback stays with the failure.
  return {guarded(this, [this](const HistoryFetchRequest& request,
                               const HistoryPage& page) { loadCloud(request, page); }),
          guarded(this,
                  [this, onFailure = std::move(onFailure)](const HistoryFetchRequest& request,
                                                           const QString& reason) {
                    loadFromDiskFallback(request, reason, onFailure);
                  }),
          guarded(this,
                  [this](const HistoryFetchRequest& request) { lowerLoadingFlag(request.mode); })};
}

void ConversationService::lowerLoadingFlag(MessageFetchMode mode) {
  switch (mode) {
    case MessageFetchMode::firstPage:
      engine_.endHistoryLoad();
      break;
    case MessageFetchMode::loadMore:
      engine_.endLoadingMore();
      break;
    case MessageFetchMode::appendTail:
      break;
  }
}

ShownMessages ConversationService::shownMessages() {
  return {[this] { return engine_.currentSessionId(); }, [this] { return engine_.messages(); },
          [this](const QList<ChatMessage>& messages) { engine_.updateShownMessages(messages); }};
}
