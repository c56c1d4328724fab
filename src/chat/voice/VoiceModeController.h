#pragma once

#include "chat/voice/VoiceRules.h"
#include "core/ObservableField.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class AppState;
class Clock;
class MicRecorder;
class VoiceService;

// Voice mode: push-to-talk and click-to-talk dictation over the speech service, the final
// transcript handed to `sendTranscript`, and finished replies read aloud. One instance for the
// app, main thread only; every action from a device, socket or timer arrives here through the
// main thread's queue.
class VoiceModeController : public QObject {
  Q_OBJECT

 public:
  using Mode = VoiceRules::Mode;
  using RecordingState = VoiceRules::RecordingState;
  using OptionalString = std::optional<QString>;
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  struct Environment {
    VoiceService& voice;
    MicRecorder& recorder;
    AppState& state;
    const Clock& clock;
    // Runs a step on the main thread after a delay.
    DelayScheduler schedule;
  };

  static constexpr std::chrono::milliseconds shortestRecording{300};
  static constexpr std::chrono::milliseconds finalTranscriptWait{8000};

  explicit VoiceModeController(Environment environment, QObject* parent = nullptr);

  VELTO_OBSERVABLE(Mode, mode, setMode, Mode::text)
  VELTO_OBSERVABLE(RecordingState, recordingState, setRecordingState, RecordingState::idle)
  VELTO_OBSERVABLE(float, micLevel, setMicLevel, 0.0f)
  VELTO_OBSERVABLE(QString, liveTranscript, setLiveTranscript, {})
  VELTO_OBSERVABLE(OptionalString, playingMessageId, setPlayingMessageId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, errorMessage, setErrorMessage, std::nullopt)

 public:
  // Where a final transcript goes; an owner of a single turn may swap it and put it back.
  std::function<void(const QString&)> sendTranscript;

  void enterVoiceMode();
  void exitVoiceMode();
  // There is no microphone permission to ask for here: the recording starts at once.
  void ensureMicPermission(bool silenceStop);
  void startRecording(bool silenceStop);
  void stopRecording();
  void cancelRecording();
  void finishTranscript(const QString& text);
  void finishWithPartial(const QString& partial);
  void failStream(const QString& message);

  void readReplyIfVoiceMode(const QString& messageId, const QString& text);
  void readAloud(const QString& messageId, const QString& text);
  void stopReadAloud();

  // The space key's verdict, carried out; true when the event is consumed.
  bool handleSpaceKey(bool isSpaceKey, bool keyDown, bool autoRepeat, bool textViewFocused);

 private:
  void stopCapture();

  Environment env_;
  std::optional<qint64> recordStartAt_;
  // A wait for the final transcript belongs to one recording.
  quint64 recordingGeneration_ = 0;
  std::optional<qint64> lastDecisionLog_;
};
