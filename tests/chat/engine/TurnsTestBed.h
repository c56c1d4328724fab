#pragma once

#include "EngineTestBed.h"
#include "chat/engine/EngineTestSeam.h"

#include <QDateTime>

#include <memory>

// The request of a recorded stream as the turn tests see it: it records whether it was
// cancelled.
class TurnsTransfer : public StreamTransfer {
 public:
  void cancel() override { cancelled = true; }
  bool hasEnded() const override { return cancelled; }
  bool cancelled = false;
};

// The engine with one shown session and helpers to give it messages and stream records.
class TurnsTestBed : public EngineTestBed {
 protected:
  void SetUp() override {
    EngineTestBed::SetUp();
    holdTurnsAtTheService();
  }

  static inline const QString shownSession = QStringLiteral("session-shown-1");
  static inline const QString otherSession = QStringLiteral("session-other-2");

  QDateTime now() const {
    return QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  }

  static ChatMessage userMessage(const QString& id, const QString& text) {
    return ChatMessage::make(id, ChatMessage::Role::user, text, false);
  }
  static ChatMessage assistantMessage(const QString& id, const QString& text, bool streaming) {
    return ChatMessage::make(id, ChatMessage::Role::assistant, text, streaming);
  }
  // A step that started `secondsAgo` before the clock's now and still runs.
  ThinkingStep runningStep(int secondsAgo) const {
    ThinkingStep step;
    step.timestamp = now().addSecs(-secondsAgo);
    return step;
  }

  void showSession(const QString& sessionId, const QList<ChatMessage>& messages) {
    engine->setCurrentSessionId(sessionId);
    engine->setMessages(messages);
  }

  // A turn of `sessionId` filling `msgId`, sent now, its stream held open by the fake service
  // (the list stays as the test put it); its request, which a stop cancels.
  std::shared_ptr<StreamTransfer> sendStream(const QString& sessionId, const QString& msgId) {
    EXPECT_TRUE(beginHeldTurn(sessionId, msgId)) << msgId.toStdString();
    const SessionStream* record = engine->rounds().stream(sessionId);
    return record ? record->transfer : nullptr;
  }

  // A turn sent now and still being prepared (no request yet): its memory fetch, or with
  // `uploadingAttachments` its attachment's upload, is unanswered.
  void sendPreparingStream(const QString& sessionId, const QString& msgId,
                           bool uploadingAttachments = false) {
    EXPECT_TRUE(
        beginHeldTurn(sessionId, msgId, uploadingAttachments ? HeldAt::upload : HeldAt::memory))
        << msgId.toStdString();
  }

  // Whether the turn's request was cancelled: a cancelled one ends at once.
  static bool wasCancelled(const std::shared_ptr<StreamTransfer>& transfer) {
    return transfer &&
           waitUntil([&] { return transfer->hasEnded(); }, std::chrono::milliseconds(500));
  }

  // The rounds below are records of the test's own making, for the tests that count the
  // steps, requests and log lines of the engine's watchdogs exactly (a sent turn arms its own
  // memory deadline, idle tick, watchdog and request deadline) or need a round no send starts.
  // A live record of `sessionId` filling `msgId`, started now; without a transfer while the
  // turn is still being prepared.
  std::shared_ptr<TurnsTransfer> addStream(const QString& sessionId, const QString& msgId,
                                           bool withTransfer = true) {
    auto transfer = withTransfer ? std::make_shared<TurnsTransfer>() : nullptr;
    const qint64 at = clock.nowMSecsSinceEpoch();
    EngineTestSeam::beginRound(
        *engine, sessionId,
        SessionStream{.msgId = msgId, .transfer = transfer, .startedAt = at, .lastByteAt = at});
    engine->syncStreamingState();
    return transfer;
  }

  // A record of a turn still being prepared (no request yet), started now.
  void addPreparingStream(const QString& sessionId, const QString& msgId,
                          bool uploadingAttachments = false) {
    SessionStream record;
    record.msgId = msgId;
    record.startedAt = clock.nowMSecsSinceEpoch();
    record.uploadingAttachments = uploadingAttachments;
    EngineTestSeam::beginRound(*engine, sessionId, record);
    engine->syncStreamingState();
  }

  static ProjectSnapshotHandle snapshot(const QString& id) {
    ProjectSnapshotHandle handle;
    handle.id = id;
    handle.folderPath = QStringLiteral("/work/project");
    handle.snapshotDir = QStringLiteral("/snapshots/") + id;
    return handle;
  }
};
