#pragma once

#include "EngineTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/StreamTransfer.h"

#include <QDateTime>

#include <memory>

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
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    EngineDriver::shown(*engine).setMessages(messages);
  }

  // A turn of `sessionId` filling `msgId`, sent now, its stream held open by the fake service
  // (the list stays as the test put it); its request, which a stop cancels. A round of the
  // session still live gives way to it with its request left open, as one does whose reply the
  // list no longer shows when the user sends.
  std::shared_ptr<StreamTransfer> sendStream(const QString& sessionId, const QString& msgId) {
    EXPECT_TRUE(beginHeldTurn(sessionId, msgId)) << msgId.toStdString();
    const SessionStream* record = EngineDriver::rounds(*engine).stream(sessionId);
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

  static ProjectSnapshotHandle snapshot(const QString& id) {
    ProjectSnapshotHandle handle;
    handle.id = id;
    handle.folderPath = QStringLiteral("/work/project");
    handle.snapshotDir = QStringLiteral("/snapshots/") + id;
    return handle;
  }
};
