#include "chat/engine/FolderCheckOutcome.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ChatEngineTimings.h"
#include "core/Background.h"
#include "core/MainThreadCheck.h"

// Before a local turn goes out, the bound folder's index is refreshed off the main thread: what
// changed since the last turn, its summaries and, when the user's words name no file, a
// full-text search. The user sees the outcome on the "check_folder_changes" step.

namespace {

const QString folderCheckToolName = QStringLiteral("check_folder_changes");

}  // namespace

void WebSocketChatService::checkFolderChanges(const QString& memory, const QString& sessionId,
                                              const QString& msgId, const QString& text,
                                              const QList<MessageAttachment>& attachments) {
  VELTO_EXPECT_MAIN_THREAD();
  const LocalTurn turn{text, attachments, msgId, sessionId, memory};
  const std::optional<LocalSessionBinding> binding = sessions_->localBinding(sessionId);
  if (!binding || !binding->folderPath || binding->folderPath->isEmpty()) {
    uploadAttachmentsThenSendLocal(turn, std::nullopt);
    return;
  }
  const QString folder = *binding->folderPath;
  const auto cached = fileIndexCache_.constFind(folder);
  const std::optional<FolderFileIndex> previous =
      cached == fileIndexCache_.cend() ? std::nullopt : std::optional(*cached);

  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolName = folderCheckToolName;
  step.toolInput = QJsonObject{{"path", folder}};
  step.status = StepStatus::running;
  step.timestamp = nowDateTime();
  Steps steps = currentThinkingSteps();
  steps.append(step);
  setCurrentThinkingSteps(steps);
  Messages list = messages();
  for (ChatMessage& message : list) {
    if (message.id != msgId) continue;
    message.thinkingSteps = steps;
    setMessages(list);
    break;
  }

  const QDateTime now = nowDateTime();
  // The check waits for `git status` (up to 10 s): the blocking pool's, not the one history
  // pages and attachments share.
  runInBackground(
      BackgroundPool::blocking, this,
      [folder, text = turn.text, previous, now] {
        return FolderDigest::folderContextText(folder, text, previous, now);
      },
      [this, owner = workOwner(), folder, stepId = step.id,
       turn](const FolderCheckOutcome& outcome) {
        // A check of the previous identity's turn is neither kept nor sent.
        if (!ownsWork(owner)) return;
        finishFolderCheck(folder, outcome, stepId, turn);
      });
}

void WebSocketChatService::finishFolderCheck(const QString& folder,
                                             const FolderCheckOutcome& outcome,
                                             const QString& stepId, const LocalTurn& turn) {
  VELTO_EXPECT_MAIN_THREAD();
  fileIndexCache_.insert(folder, outcome.index);
  Steps steps = currentThinkingSteps();
  const auto step = std::find_if(steps.begin(), steps.end(),
                                 [&stepId](const ThinkingStep& s) { return s.id == stepId; });
  if (step != steps.end()) {
    const QDateTime now = nowDateTime();
    step->toolResult = outcome.statusText;
    if (!step->durationSeconds)
      step->durationSeconds = std::max(0.0, double(step->timestamp.msecsTo(now)) / 1000.0);
    step->status = StepStatus::completed;
    setCurrentThinkingSteps(steps);
    Messages list = messages();
    for (ChatMessage& message : list) {
      if (message.id != turn.msgId) continue;
      message.thinkingSteps = steps;
      setMessages(list);
      break;
    }
  }
  uploadAttachmentsThenSendLocal(turn, outcome.contextText);
}
