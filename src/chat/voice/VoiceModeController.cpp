#include "chat/voice/VoiceModeController.h"

#include "chat/voice/MicRecorder.h"
#include "chat/voice/VoiceLog.h"
#include "chat/voice/VoiceService.h"
#include "core/Guarded.h"
#include "platform/Clock.h"
#include "state/AppState.h"

#include <QApplication>

namespace {

// The class of the active window's focused widget without its namespace, or "nil".
QString focusedWidgetName() {
  const QWidget* window = QApplication::activeWindow();
  const QWidget* focus = window ? window->focusWidget() : nullptr;
  if (!focus) return QStringLiteral("nil");
  const QString name = QString::fromLatin1(focus->metaObject()->className());
  return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

}  // namespace

VoiceModeController::VoiceModeController(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  env_.recorder.setOnLevel(guarded(
      this,
      [](const VoiceModeController& controller) {
        return controller.recordingState() == RecordingState::recording;
      },
      [this](float level) { setMicLevel(level); }));
  env_.recorder.setOnSilenceAutoStop(guarded(this, [this] { stopRecording(); }));
}

void VoiceModeController::enterVoiceMode() {
  setErrorMessage(std::nullopt);
  setMode(Mode::voice);
  logVoice(QStringLiteral("enterVoiceMode authStatus=3"));
}

void VoiceModeController::exitVoiceMode() {
  if (recordingState() == RecordingState::recording) cancelRecording();
  stopReadAloud();
  setMode(Mode::text);
}

void VoiceModeController::ensureMicPermission(bool silenceStop) {
  logVoice(QStringLiteral("ensureMicPermission status=3"));
  startRecording(silenceStop);
}

void VoiceModeController::startRecording(bool silenceStop) {
  if (recordingState() != RecordingState::idle) return;
  stopReadAloud();
  env_.voice.stop();
  setLiveTranscript(QString());
  recordStartAt_ = env_.clock.nowMSecsSinceEpoch();
  const quint64 generation = ++recordingGeneration_;
  // The service delivers on the main thread already; the generation keeps a late action of
  // an earlier recording out of this one.
  const auto sameRecording = [generation](const VoiceModeController& controller) {
    return controller.recordingGeneration_ == generation;
  };
  env_.voice.startStream(
      guarded(this, sameRecording, [this](const QString& text) { setLiveTranscript(text); }),
      guarded(this, sameRecording, [this](const QString& text) { finishTranscript(text); }),
      guarded(this, sameRecording, [this] { failStream(QStringLiteral("语音识别连接失败")); }));
  env_.recorder.setSilenceAutoStopSeconds(silenceStop ? 1.0 : 0.0);
  VoiceService* voice = &env_.voice;
  env_.recorder.setOnChunk([voice](const QByteArray& chunk) { voice->sendAudioChunk(chunk); });
  setMicLevel(0);
  if (env_.recorder.start()) {
    setRecordingState(RecordingState::recording);
    return;
  }
  logVoice(QStringLiteral("recorder.start() 返回 false"), AppLogger::Level::warn);
  env_.recorder.setOnChunk(nullptr);
  env_.voice.cancelStream();
  env_.state.showBubble(QStringLiteral("无法启动录音，请重试"), BubbleColor::warning, 3);
}

void VoiceModeController::stopCapture() {
  env_.recorder.setOnChunk(nullptr);
  env_.recorder.stop();
  setMicLevel(0);
}

void VoiceModeController::stopRecording() {
  if (recordingState() != RecordingState::recording) return;
  env_.recorder.stop();
  env_.recorder.setOnChunk(nullptr);
  setMicLevel(0);
  if (!recordStartAt_ ||
      env_.clock.nowMSecsSinceEpoch() - *recordStartAt_ < shortestRecording.count()) {
    env_.voice.cancelStream();
    setLiveTranscript(QString());
    setRecordingState(RecordingState::idle);
    return;
  }
  setRecordingState(RecordingState::transcribing);
  if (env_.voice.isStreamOpen()) env_.voice.sendStreamEnd();
  const QString partial = liveTranscript();
  const quint64 generation = recordingGeneration_;
  const auto sameRecording = [generation](const VoiceModeController& controller) {
    return controller.recordingGeneration_ == generation;
  };
  env_.schedule(finalTranscriptWait,
                guarded(this, sameRecording, [this, partial] { finishWithPartial(partial); }));
}

void VoiceModeController::finishWithPartial(const QString& partial) {
  if (recordingState() != RecordingState::transcribing) return;
  logVoice(QStringLiteral("asr_final 超时，用 partial 兜底收尾"), AppLogger::Level::warn);
  env_.voice.cancelStream();
  // A copy: finishing clears the live transcript.
  const QString text = liveTranscript().isEmpty() ? partial : liveTranscript();
  finishTranscript(text);
}

void VoiceModeController::finishTranscript(const QString& finalText) {
  const QString text = finalText;
  // A final transcript can come while the user still talks: the microphone closes with it.
  if (recordingState() == RecordingState::recording) stopCapture();
  ++recordingGeneration_;
  setRecordingState(RecordingState::idle);
  setLiveTranscript(QString());
  setMicLevel(0);
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  if (sendTranscript) sendTranscript(trimmed);
  if (!VoiceRules::isSmallTalk(trimmed)) env_.voice.playAckClip();
}

void VoiceModeController::failStream(const QString& message) {
  stopCapture();
  ++recordingGeneration_;
  env_.voice.cancelStream();
  setLiveTranscript(QString());
  setRecordingState(RecordingState::idle);
  env_.state.showBubble(message, BubbleColor::warning, 3);
}

void VoiceModeController::cancelRecording() {
  if (recordingState() != RecordingState::recording) return;
  stopCapture();
  ++recordingGeneration_;
  env_.voice.cancelStream();
  setLiveTranscript(QString());
  setRecordingState(RecordingState::idle);
}

void VoiceModeController::readReplyIfVoiceMode(const QString& messageId, const QString& text) {
  if (mode() == Mode::voice) readAloud(messageId, text);
}

void VoiceModeController::readAloud(const QString& messageId, const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  env_.voice.speak(trimmed, std::nullopt, messageId,
                   guarded(
                       this,
                       [messageId](const VoiceModeController& controller) {
                         return controller.playingMessageId() == messageId;
                       },
                       [this] { setPlayingMessageId(std::nullopt); }));
  setPlayingMessageId(messageId);
}

void VoiceModeController::stopReadAloud() {
  if (!playingMessageId()) return;
  setPlayingMessageId(std::nullopt);
  env_.voice.stop();
}

bool VoiceModeController::handleSpaceKey(bool isSpaceKey, bool keyDown, bool autoRepeat,
                                         bool textViewFocused) {
  using VoiceRules::SpaceKeyAction;
  const SpaceKeyAction verdict = VoiceRules::spaceKeyVerdict({
      .mode = mode(),
      .isSpaceKey = isSpaceKey,
      .keyDown = keyDown,
      .autoRepeat = autoRepeat,
      .textViewFocused = textViewFocused,
      .readingAloud = playingMessageId().has_value(),
      .state = recordingState(),
  });
  if (mode() == Mode::voice && isSpaceKey && keyDown) {
    // At most one line a second: a held key repeats many times.
    const qint64 now = env_.clock.nowMSecsSinceEpoch();
    if (!lastDecisionLog_ || now - *lastDecisionLog_ > 1000) {
      lastDecisionLog_ = now;
      logVoice(QStringLiteral("空格裁决=%1 焦点在文本框=%2 responder=%3")
                   .arg(VoiceRules::spaceKeyActionName(verdict),
                        textViewFocused ? QStringLiteral("true") : QStringLiteral("false"),
                        focusedWidgetName()));
    }
  }
  switch (verdict) {
    case SpaceKeyAction::passThrough:
      return false;
    case SpaceKeyAction::stopSpeaking:
      stopReadAloud();
      return true;
    case SpaceKeyAction::startPTT:
      if (recordingState() == RecordingState::idle) ensureMicPermission(false);
      return true;
    case SpaceKeyAction::endPTT:
      stopRecording();
      return true;
    case SpaceKeyAction::swallow:
      return true;
  }
  return true;
}
