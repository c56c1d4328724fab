#include "chat/engine/TurnPipeline.h"

#include "chat/engine/AttachmentUpload.h"
#include "chat/engine/AttachmentUploadResult.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ChatTurnBody.h"
#include "chat/engine/ConfirmCards.h"
#include "chat/engine/DeadlineRequests.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/FolderCheckOutcome.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/OfficeSendSteps.h"
#include "chat/engine/PendingFolderSnapshots.h"
#include "chat/engine/ServiceAddresses.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/SignedInIdentity.h"
#include "chat/engine/TurnContext.h"
#include "chat/engine/TurnEnds.h"
#include "chat/engine/TurnHistory.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/engine/WorkOwnership.h"
#include "core/Background.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

const QString folderCheckToolName = QStringLiteral("check_folder_changes");

QJsonArray turnRequestCapabilityNames() {
  return QJsonArray{"action_card", "param_panel", "cloud_pc_consent", "expert_model_picker"};
}

QString turnRequestPrintedRefs(const QList<qint64>& refs) {
  QStringList numbers;
  for (qint64 ref : refs) numbers.append(QString::number(ref));
  return u'[' + numbers.join(QStringLiteral(", ")) + u']';
}

TurnPipeline::Turn localTurn(const TurnPipeline::LocalTurn& turn,
                             const std::optional<QString>& folderContext) {
  return TurnPipeline::Turn{.agent = TurnPipeline::Agent::local,
                            .text = turn.text,
                            .attachments = turn.attachments,
                            .msgId = turn.msgId,
                            .sessionId = turn.sessionId,
                            .memory = turn.memory,
                            .folderContext = folderContext};
}

TurnPipeline::Turn serverTurn(const QString& text, const QList<MessageAttachment>& attachments,
                              const QString& msgId, const QString& sessionId,
                              const QString& memory) {
  return TurnPipeline::Turn{.agent = TurnPipeline::Agent::server,
                            .text = text,
                            .attachments = attachments,
                            .msgId = msgId,
                            .sessionId = sessionId,
                            .memory = memory,
                            .folderContext = {}};
}

}  // namespace

TurnPipeline::TurnPipeline(WebSocketChatService& engine, const Core& core, RoundKeeper& rounds)
    : engine_(engine), core_(core), rounds_(rounds) {}

void TurnPipeline::send(Agent agent, const QString& text,
                        const QList<MessageAttachment>& attachments, bool skipOfficeGate,
                        TurnSendOptions options) {
  VELTO_EXPECT_MAIN_THREAD();
  std::optional<SendStart> start =
      beginSend(agent, text, attachments, skipOfficeGate, std::move(options));
  if (!start) return;
  std::optional<Turn> turn = admitTurn(agent, std::move(*start), text, attachments);
  if (!turn) return;
  if (agent == Agent::local) {
    const std::optional<LocalSessionBinding> binding =
        engine_.sessions()->localBinding(*turn->sessionId);
    if (binding && binding->folderPath && !binding->folderPath->isEmpty())
      takeTurnSnapshot(*binding->folderPath, *turn->sessionId, turn->msgId);
  } else if (!core_.identity.deviceToken() || !core_.service.chatEventsURL()) {
    // Without a token or a service address nothing can go out: the turn ends now rather than
    // after the memory fetch or the watchdog.
    core_.ends.endTurnWithoutService(turn->msgId, *turn->sessionId);
    return;
  }
  fetchMemory(std::move(*turn));
}

// ---- 0. A session in the making ---------------------------------------------------------

quint64 TurnPipeline::beginSessionCreation() {
  VELTO_EXPECT_MAIN_THREAD();
  creations_.insert(++lastCreation_);
  return lastCreation_;
}

bool TurnPipeline::waitForNewSession(WaitingTurn& turn) {
  VELTO_EXPECT_MAIN_THREAD();
  if (creations_.isEmpty()) return false;
  EngineTurnLog::info(QStringLiteral("⏳ 新会话创建中，本轮等它建好再发 len=") +
                      QString::number(turn.text.size()));
  waiting_.append(std::move(turn));
  return true;
}

TurnPipeline::WaitedTurns TurnPipeline::endSessionCreation(quint64 ticket, bool made) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!creations_.remove(ticket)) return {};
  madeWhileWaiting_ = madeWhileWaiting_ || made;
  if (!creations_.isEmpty()) return {};
  WaitedTurns waited{.turns = std::exchange(waiting_, {}),
                     .sessionMade = std::exchange(madeWhileWaiting_, false)};
  return waited;
}

void TurnPipeline::clear() {
  fileIndexCache_.clear();
  creations_.clear();
  waiting_.clear();
  madeWhileWaiting_ = false;
}

// ---- 1. The send begins ------------------------------------------------------------------

std::optional<TurnPipeline::SendStart> TurnPipeline::beginSend(
    Agent agent, const QString& text, const QList<MessageAttachment>& attachments,
    bool skipOfficeGate, TurnSendOptions options) {
  if (core_.office.prepareOfficeSend(text, attachments, agent == Agent::local, skipOfficeGate,
                                     options))
    return std::nullopt;
  const std::optional<QString> current = engine_.currentSessionId();
  // A replayed turn goes with the options its office preparation kept.
  if (skipOfficeGate && current) {
    if (std::optional<TurnSendOptions> kept = core_.office.takeOfficeBindings(*current))
      options = std::move(*kept);
  }
  if (!current) {
    EngineTurnLog::info(QStringLiteral("⚠️ send without a shown session: not sent"));
    return std::nullopt;
  }
  rounds_.reconcileStaleStream(*current);
  return SendStart{*current, std::move(options)};
}

// ---- 2. The turn opens -------------------------------------------------------------------

bool TurnPipeline::refuseLocalSend(const QString& sessionId) {
  if (rounds_.hasLiveRound(sessionId)) {
    EngineTurnLog::info(
        QStringLiteral("⚠️ sendToLocalAgent blocked: session already streaming sid=") +
        EngineTurnLog::shortId(sessionId));
    engine_.appState()->warn(QStringLiteral("AI 正在回复中，请稍候"),
                             ChatEngineTimings::busyTurnToastDuration);
    return true;
  }
  if (const std::optional<QString> busy = core_.context.projectBusyElsewhere(sessionId)) {
    EngineTurnLog::info(QStringLiteral("⚠️ sendToLocalAgent blocked: project busy cid=") +
                        EngineTurnLog::shortId(*busy));
    engine_.appState()->warn(QStringLiteral("同一项目里已有任务在进行，完成后再试"),
                             ChatEngineTimings::projectBusyToastDuration);
    return true;
  }
  return false;
}

std::optional<TurnPipeline::Turn> TurnPipeline::admitTurn(
    Agent agent, SendStart start, const QString& text,
    const QList<MessageAttachment>& attachments) {
  const QString sessionId = start.sessionId;
  const bool local = agent == Agent::local;
  if (local) {
    if (refuseLocalSend(sessionId)) return std::nullopt;
  } else if (rounds_.hasLiveRound(sessionId)) {
    EngineTurnLog::info(
        QStringLiteral("⚠️ sendToServerAgent blocked: session already streaming sid=") +
        EngineTurnLog::shortId(sessionId));
    engine_.appState()->warn(QStringLiteral("AI 正在回复中，请稍候"),
                             ChatEngineTimings::busyTurnToastDuration);
    return std::nullopt;
  }
  const QString msgId = rounds_.openRound(
      sessionId, text, attachments, std::move(start.options),
      local ? QStringLiteral("sendToLocalAgent") : QStringLiteral("sendToServerAgent"),
      local ? QStringLiteral("send-local") : QStringLiteral("send-server"));
  return Turn{.agent = agent,
              .text = text,
              .attachments = attachments,
              .msgId = msgId,
              .sessionId = sessionId,
              .memory = {},
              .folderContext = {}};
}

// ---- 3. The folder snapshot --------------------------------------------------------------

void TurnPipeline::takeTurnSnapshot(const QString& folder, const QString& sessionId,
                                    const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  // The worker keeps the snapshots alive: the engine may be gone when it runs.
  std::shared_ptr<ChatSnapshots> snapshots = engine_.snapshots().share();
  // Marked here, before the job is queued: a tool call of this turn may run before a pool thread
  // picks the job up, and its first file change must wait until the copy is made.
  std::shared_ptr<const PendingFolderSnapshots::Mark> pending =
      PendingFolderSnapshots::mark(folder);
  backgroundThreadPool(BackgroundPool::ui)
      .start([self = QPointer(&engine_), folder, sessionId, msgId, snapshots = std::move(snapshots),
              pending = std::move(pending)]() mutable {
        const std::optional<ProjectSnapshotHandle> snapshot = snapshots->take(folder);
        pending.reset();
        if (!snapshot) return;
        // Guarded by the application, not the engine: a copy the engine no longer takes is
        // discarded.
        postToMain(QCoreApplication::instance(), [self, snapshot, sessionId, msgId, snapshots] {
          if (!self) {  // discards the copy when the engine is gone
            snapshots->discard(*snapshot);
            return;
          }
          engineInside(*self).turns.keepSnapshot(snapshot, sessionId, msgId);
        });
      });
}

void TurnPipeline::keepSnapshot(const std::optional<ProjectSnapshotHandle>& snapshot,
                                const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!snapshot) return;
  if (rounds_.keepSnapshot(sessionId, msgId, *snapshot)) return;
  // The round ended, was stopped or replaced before the copy was ready.
  engine_.snapshots()->discard(*snapshot);
}

// ---- 4. The memory -----------------------------------------------------------------------

void TurnPipeline::fetchMemory(Turn turn) {
  // The pipeline lives as long as the engine, which the continuation is guarded by.
  core_.context.fetchMemoryContext(
      whileOwned(engine_, [this, turn = std::move(turn)](const QString& memory) mutable {
        turn.memory = memory;
        if (turn.agent == Agent::local) {
          checkFolder(std::move(turn));
        } else {
          uploadAttachments(std::move(turn));
        }
      }));
}

// ---- 5. The folder check -----------------------------------------------------------------
// The bound folder's index is refreshed off the main thread: what changed since the last turn,
// its summaries and, when the user's words name no file, a full-text search.

void TurnPipeline::checkFolder(Turn turn) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<LocalSessionBinding> binding =
      turn.sessionId ? engine_.sessions()->localBinding(*turn.sessionId) : std::nullopt;
  if (!binding || !binding->folderPath || binding->folderPath->isEmpty()) {
    uploadAttachments(std::move(turn));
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
  step.timestamp = core_.clock.nowDateTime();
  WebSocketChatService::Steps steps = engine_.currentThinkingSteps();
  steps.append(step);
  showFolderCheckSteps(steps, turn.msgId);

  const QDateTime now = core_.clock.nowDateTime();
  // The check waits for `git status` (up to 10 s): the blocking pool's, not the one history
  // pages and attachments share.
  runInBackground(
      BackgroundPool::blocking, &engine_,
      [folder, text = turn.text, previous, now] {
        return FolderDigest::folderContextText(folder, text, previous, now);
      },
      [this, owner = core_.work.workOwner(), folder, stepId = step.id,
       turn = std::move(turn)](const FolderCheckOutcome& outcome) {
        // A check of the previous identity's turn is neither kept nor sent.
        if (!core_.work.ownsWork(owner)) return;
        finishFolderCheck(folder, outcome, stepId, turn);
      });
}

void TurnPipeline::showFolderCheckSteps(const QList<ThinkingStep>& steps, const QString& msgId) {
  core_.shown.setCurrentThinkingSteps(steps);
  WebSocketChatService::Messages list = engine_.messages();
  for (ChatMessage& message : list) {
    if (message.id != msgId) continue;
    message.thinkingSteps = steps;
    core_.shown.setMessages(list);
    break;
  }
}

void TurnPipeline::finishFolderCheck(const QString& folder, const FolderCheckOutcome& outcome,
                                     const QString& stepId, Turn turn) {
  VELTO_EXPECT_MAIN_THREAD();
  fileIndexCache_.insert(folder, outcome.index);
  WebSocketChatService::Steps steps = engine_.currentThinkingSteps();
  const auto step = std::find_if(steps.begin(), steps.end(),
                                 [&stepId](const ThinkingStep& s) { return s.id == stepId; });
  if (step != steps.end()) {
    const QDateTime now = core_.clock.nowDateTime();
    step->toolResult = outcome.statusText;
    if (!step->durationSeconds)
      step->durationSeconds = std::max(0.0, double(step->timestamp.msecsTo(now)) / 1000.0);
    step->status = StepStatus::completed;
    showFolderCheckSteps(steps, turn.msgId);
  }
  turn.folderContext = outcome.contextText;
  uploadAttachments(std::move(turn));
}

// ---- 6. The uploads ----------------------------------------------------------------------
// The attachments go to object storage before the request, which then names them by address;
// a failed upload without a video sends small attachments inline instead.

void TurnPipeline::uploadAttachments(Turn turn) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString msgId = turn.msgId;
  const std::optional<QString> sessionId = turn.sessionId;
  QList<MessageAttachment> candidates;
  qint64 bytes = 0;
  int videos = 0;
  for (const MessageAttachment& attachment : std::as_const(turn.attachments)) {
    if (attachment.assetRef || attachment.image.data.isEmpty()) continue;
    candidates.append(attachment);
    bytes += attachment.image.data.size();
    if (AttachmentUpload::isVideoMimeType(attachment.image.mimeType)) ++videos;
  }
  if (candidates.isEmpty()) {
    request(turn, {});
    return;
  }
  // A turn stopped before its uploads began costs no traffic.
  if (sessionId && !rounds_.isLive(*sessionId, msgId)) {
    EngineTurnLog::info(
        QStringLiteral("⏹ 附件直传期间本轮已结束，不再发送 msgId=") +
        EngineTurnLog::shortId(msgId));
    return;
  }
  for (const MessageAttachment& candidate : std::as_const(candidates)) {
    const MessageImage& image = candidate.image;
    if (!AttachmentUpload::isVideoMimeType(image.mimeType)) continue;
    const std::optional<QString> tooLarge = AttachmentUpload::videoTooLargeMessage(
        image.fileName.value_or(QString()).isEmpty() ? QStringLiteral("视频") : *image.fileName,
        image.data.size());
    if (!tooLarge) continue;
    EngineTurnLog::warn(QStringLiteral("🛑 视频超限，本轮不发 msgId=") +
                        EngineTurnLog::shortId(msgId) + QStringLiteral(" bytes=") +
                        QString::number(image.data.size()));
    core_.ends.abortTurn(*tooLarge, msgId, sessionId);
    return;
  }

  EngineTurnLog::info(QStringLiteral("📤 附件预签名直传 count=%1 video=%2 bytes=%3 msgId=%4")
                          .arg(candidates.size())
                          .arg(videos)
                          .arg(bytes)
                          .arg(EngineTurnLog::shortId(msgId)));
  if (sessionId) rounds_.noteUploading(*sessionId);
  const qsizetype count = candidates.size();
  core_.requests.uploadAttachments(
      candidates,
      // The pipeline lives as long as the engine, which the continuation is guarded by.
      whileOwned(engine_, [this, count, videos, bytes,
                           turn = std::move(turn)](const AttachmentUploadResult& outcome) {
        const QString& msgId = turn.msgId;
        const std::optional<QString>& sessionId = turn.sessionId;
        const QString mid = EngineTurnLog::shortId(msgId);
        if (sessionId && !rounds_.resumeAfterUpload(*sessionId, msgId)) {
          EngineTurnLog::info(
              QStringLiteral("⏹ 附件直传期间本轮已结束，不再发送 msgId=") + mid);
          return;
        }
        switch (outcome.kind) {
          case AttachmentUploadResult::Kind::uploaded:
            EngineTurnLog::info(
                QStringLiteral("📤 附件直传完成 %1/%2").arg(outcome.uploaded.size()).arg(count));
            request(turn, outcome.uploaded);
            return;
          case AttachmentUploadResult::Kind::quotaExceeded:
            EngineTurnLog::warn(QStringLiteral("🛑 附件被存储配额拦下 msgId=") + mid);
            core_.ends.abortTurn(outcome.message, msgId, sessionId);
            return;
          case AttachmentUploadResult::Kind::failed:
            if (videos > 0) {
              EngineTurnLog::warn(
                  QStringLiteral("🛑 含视频的附件直传失败，本轮不发：") +
                  outcome.message + QStringLiteral(" detail=") +
                  outcome.detail.value_or(QStringLiteral("-")));
              core_.ends.abortTurn(AttachmentUpload::videoSendFailedMessage(outcome.detail), msgId,
                                   sessionId);
              return;
            }
            if (bytes > ChatEngineTimings::inlineFallbackByteLimit) {
              EngineTurnLog::warn(
                  QStringLiteral("🛑 附件直传失败且附件过大，本轮不发：") +
                  outcome.message + QStringLiteral(" bytes=") + QString::number(bytes));
              core_.ends.abortTurn(AttachmentUpload::uploadFailedText, msgId, sessionId);
              return;
            }
            EngineTurnLog::warn(QStringLiteral("⚠️ 附件直传失败，回落 base64：") +
                                outcome.message);
            request(turn, {});
            return;
        }
      }));
}

// ---- 7. The request ----------------------------------------------------------------------

void TurnPipeline::request(const Turn& turn, const UploadedURLs& uploaded) {
  VELTO_EXPECT_MAIN_THREAD();
  // Stopped, settled or replaced while it was being prepared: that turn stays unsent.
  if (turn.sessionId && !rounds_.isLive(*turn.sessionId, turn.msgId)) {
    EngineTurnLog::info(QStringLiteral("⏹ 准备期间本轮已结束，不再发送 msgId=") +
                        EngineTurnLog::shortId(turn.msgId));
    return;
  }
  if (std::optional<WebSocketChatService::Messages> kept =
          core_.history.keptTurnHistory(turn.sessionId)) {
    post(turn, uploaded, *kept);
    return;
  }
  // Only the session's file holds its history: read off the main thread, the turn goes out if
  // its round is still the session's live one when the read is done.
  core_.history.readTurnHistory(
      *turn.sessionId,
      whileOwned(engine_, [this, turn, uploaded](const WebSocketChatService::Messages& history) {
        if (!rounds_.isLive(*turn.sessionId, turn.msgId)) {
          EngineTurnLog::info(
              QStringLiteral("⏹ 读取历史期间本轮已结束，不再发送 msgId=") +
              EngineTurnLog::shortId(turn.msgId));
          return;
        }
        post(turn, uploaded, history);
      }));
}

void TurnPipeline::post(const Turn& turn, const UploadedURLs& uploaded,
                        const WebSocketChatService::Messages& history) {
  if (turn.agent == Agent::local) {
    requestLocal(turn, uploaded, history);
  } else {
    requestServer(turn, uploaded, history);
  }
}

void TurnPipeline::requestServer(const Turn& turn, const UploadedURLs& uploaded,
                                 const WebSocketChatService::Messages& history) {
  const QString sessionId = turn.sessionId.value_or(QString());
  const std::optional<QUrl> url = core_.service.chatEventsURL();
  const std::optional<QString> token = core_.identity.deviceToken();
  if (!token || !url) {
    core_.ends.endTurnWithoutService(turn.msgId, sessionId);
    return;
  }

  ChatTurnInput input;
  input.agent = Agent::server;
  input.msgId = turn.msgId;
  input.sessionId = sessionId;
  input.text = turn.text;
  input.attachments = turn.attachments;
  input.uploadedURLs = uploaded;
  input.memory = turn.memory;
  input.history = history;
  const ChatTurnRequest request = chatTurnRequest(std::move(input), *url);
  EngineTurnLog::info(QStringLiteral("🚀 dispatch to ServerAgent sid=") +
                      EngineTurnLog::shortId(sessionId) + QStringLiteral(" msgs=") +
                      QString::number(request.messageCount) + QStringLiteral(" memory=") +
                      (turn.memory.isEmpty()
                           ? QStringLiteral("none")
                           : QString::number(turn.memory.size()) + QStringLiteral("chars")));

  rounds_.sendRequest(request.stream, turn.msgId, sessionId);
}

void TurnPipeline::requestLocal(const Turn& turn, const UploadedURLs& uploaded,
                                const WebSocketChatService::Messages& history) {
  const std::optional<QUrl> url = core_.service.chatEventsURL();
  if (!url) {
    // The preflight watchdog ends the round.
    EngineTurnLog::info(QStringLiteral("❌ dispatchToLocalAgent: invalid base URL"));
    return;
  }

  ChatTurnInput input;
  input.agent = Agent::local;
  input.msgId = turn.msgId;
  input.sessionId = turn.sessionId;
  input.text = turn.text;
  input.attachments = turn.attachments;
  input.uploadedURLs = uploaded;
  input.memory = turn.memory;
  input.history = history;
  input.businessModule = QStringLiteral("chat");
  const std::optional<LocalSessionBinding> binding =
      turn.sessionId ? engine_.sessions()->localBinding(*turn.sessionId) : std::nullopt;
  if (binding) {
    input.folderPath = binding->folderPath;
    input.folderContext = turn.folderContext;
    if (!binding->excelFilePath.isEmpty()) input.excelFilePath = binding->excelFilePath;
    input.businessModule = binding->folderPath                 ? QStringLiteral("folder_session")
                           : !binding->excelFilePath.isEmpty() ? QStringLiteral("excel_session")
                                                               : QStringLiteral("chat");
  }
  const ChatTurnRequest request = chatTurnRequest(std::move(input), *url);
  EngineTurnLog::info(
      QStringLiteral("🚀 dispatch to DeDirod sid=") +
      (turn.sessionId ? EngineTurnLog::shortId(*turn.sessionId) : QStringLiteral("nil")) +
      QStringLiteral(" memory=") +
      (turn.memory.isEmpty() ? QStringLiteral("none")
                             : QString::number(turn.memory.size()) + QStringLiteral("chars")));

  rounds_.sendRequest(request.stream, turn.msgId, turn.sessionId);
}

TurnPipeline::ChatTurnRequest TurnPipeline::chatTurnRequest(ChatTurnInput input, const QUrl& url) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString>& sessionId = input.sessionId;
  const QString sid = sessionId.value_or(QString());
  input.officeContext = sessionId ? core_.office.takeOfficeContext(*sessionId) : std::nullopt;
  input.userName = core_.identity.userName();
  input.userUnionId = core_.identity.userUnionId();
  input.page = engine_.pageInView()->currentPage();
  if (sessionId) input.stableContext = core_.context.projectStableContext(*sessionId);
  if (input.agent == Agent::local && input.stableContext && !input.stableContext->isEmpty()) {
    EngineTurnLog::info(QStringLiteral("📌 稳定上下文注入 chars=") +
                        QString::number(input.stableContext->size()) + QStringLiteral(" folder=") +
                        LoggedText::path(input.folderPath.value_or(QString())) + u' ');
  }

  // The options the turn took when it started, never what another send set meanwhile.
  const TurnSendOptions bindings =
      sessionId ? rounds_.takeSendOptions(*sessionId, input.msgId) : TurnSendOptions{};
  input.forcedSkillId = bindings.skillId;
  input.forcedSkillArgs = bindings.skillArgs;
  input.personaDocRefs = bindings.personaDocRefs;
  if (bindings.personaDocRefs && !bindings.personaDocRefs->isEmpty()) {
    EngineTurnLog::info(QStringLiteral("📎 指定分身资料 persona_doc_refs=") +
                        turnRequestPrintedRefs(*bindings.personaDocRefs));
  }

  const QJsonArray names = turnRequestCapabilityNames();
  QStringList plain;
  for (const QJsonValue& name : names) plain.append(name.toString());
  input.clientCaps = engine_.panelHost()->capabilityReport(plain, sid);
  input.voiceMode = engine_.voiceMode()->isVoiceMode();
  if (sessionId) input.cloudPCAllowed = engine_.cloudPCConsent()->consent(sid);
  input.confirmContinuation =
      sessionId ? core_.cards.takeConfirmContinuation(*sessionId) : std::nullopt;

  const QJsonObject body = ChatTurnBody::build(input);
  QNetworkRequest request(url);
  request.setRawHeader("Content-Type", "application/json");
  core_.service.applyCommonHeaders(request);
  request.setRawHeader("X-Client-OS", "macos");
  if (sessionId && engine_.panelHost()->hasDrivableWebPage(sid)) {
    request.setRawHeader("X-Session-Webview", "1");
  }
  for (const auto& [name, value] : engine_.browserBridge()->sessionBrowserHeaders(sessionId))
    request.setRawHeader(name, value);
  return {{request, QJsonDocument(body).toJson(QJsonDocument::Compact)},
          body.value(QStringLiteral("messages")).toArray().size()};
}

void TurnPipeline::checkFolderChanges(const QString& memory, const QString& sessionId,
                                      const QString& msgId, const QString& text,
                                      const QList<MessageAttachment>& attachments) {
  checkFolder(localTurn(LocalTurn{text, attachments, msgId, sessionId, memory}, {}));
}

void TurnPipeline::uploadAttachmentsThenSendLocal(const LocalTurn& turn,
                                                  const std::optional<QString>& folderContext) {
  uploadAttachments(localTurn(turn, folderContext));
}

void TurnPipeline::runLocalAgentTurn(const LocalTurn& turn,
                                     const std::optional<QString>& folderContext,
                                     const UploadedURLs& uploaded) {
  request(localTurn(turn, folderContext), uploaded);
}

void TurnPipeline::uploadAttachmentsThenSendServer(const QString& text,
                                                   const QList<MessageAttachment>& attachments,
                                                   const QString& msgId, const QString& sessionId,
                                                   const QString& memory) {
  uploadAttachments(serverTurn(text, attachments, msgId, sessionId, memory));
}

void TurnPipeline::dispatchToServerAgent(const QString& text,
                                         const QList<MessageAttachment>& attachments,
                                         const QString& msgId, const QString& sessionId,
                                         const QString& memory, const UploadedURLs& uploaded) {
  request(serverTurn(text, attachments, msgId, sessionId, memory), uploaded);
}
