#include "chat/engine/ChatMessage.h"

#include <algorithm>

namespace {

// A streamed text is compared on every redraw; copies of one message share its buffer, so
// the same storage answers at once instead of walking the whole text.
bool sameMessageText(const QString& a, const QString& b) {
  return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

}  // namespace

ChatMessage ChatMessage::make(const QString& id, Role role, const QString& text, bool isStreaming,
                              const QList<MessageAttachment>& images) {
  ChatMessage message;
  message.id = id;
  message.role = role;
  message.text = text;
  message.isStreaming = isStreaming;
  message.images = images;
  return message;
}

int ChatMessage::finishAllRunningSteps(StepStatus status, bool fill, const QDateTime& now) {
  const int blocks = ContentBlock::finishRunningToolSteps(contentBlocks, status, fill, now);
  return blocks + ThinkingStep::finishAllRunning(thinkingSteps, status, fill, now);
}

void ChatMessage::finishRunningSteps(StepStatus status, const QDateTime& now) {
  isStreaming = false;
  finishAllRunningSteps(status, true, now);
}

int ChatMessage::settleRunningStepsIfIdle(StepStatus status, const QDateTime& now) {
  if (isStreaming || !hasRunningSteps()) return 0;
  return finishAllRunningSteps(status, true, now);
}

bool ChatMessage::hasRunningSteps() const {
  return std::any_of(thinkingSteps.cbegin(), thinkingSteps.cend(),
                     [](const ThinkingStep& step) { return step.status == StepStatus::running; }) ||
         std::any_of(contentBlocks.cbegin(), contentBlocks.cend(),
                     [](const ContentBlock& block) { return block.hasRunningToolStep(); });
}

void ChatMessage::stampElapsed(qint64 monotonicNowMSecs, const QDateTime& now) {
  const qint64 msecs = startedAtMonotonicMSecs ? monotonicNowMSecs - *startedAtMonotonicMSecs
                                               : timestamp.msecsTo(now);
  elapsedSeconds = std::max<qint64>(0, msecs) / 1000.0;
}

bool operator==(const ChatMessage& a, const ChatMessage& b) {
  return a.id == b.id && a.role == b.role && sameMessageText(a.text, b.text) &&
         a.isStreaming == b.isStreaming && a.thinkingSteps == b.thinkingSteps &&
         a.contentBlocks == b.contentBlocks && a.timestamp == b.timestamp && a.images == b.images &&
         a.elapsedSeconds == b.elapsedSeconds && a.model == b.model &&
         a.liveStatus == b.liveStatus && a.freeformMeta == b.freeformMeta &&
         a.serverMsgId == b.serverMsgId && a.rating == b.rating && a.stopped == b.stopped &&
         a.failure == b.failure && a.truncated == b.truncated && a.resends == b.resends;
}
