#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

class AudioCaptureDevice;
class MicConverter;

// The microphone of voice mode: 16-bit mono PCM at 16 kHz, chunk by chunk as captured, with an
// input level and a silence rule. The recording's audio is kept until the next stop or start.
//
// start, stop and the setters run on the main thread; conversion and `onChunk` run on the
// device's capture thread; `onLevel` and `onSilenceAutoStop` are posted to the main thread.
// One lock guards everything both sides touch, and stop() stops the device (which then calls
// nothing more) before it drops the converter, so no conversion outlives its converter.
class MicRecorder : public QObject {
  Q_OBJECT

 public:
  static constexpr double silentRms = 0.012;

  explicit MicRecorder(std::unique_ptr<AudioCaptureDevice> device, QObject* parent = nullptr);
  ~MicRecorder() override;

  // True when recording afterwards; a second start keeps the audio captured so far.
  bool start();
  // Ends the recording and hands out its audio; without a recording, the kept audio as is.
  QByteArray stop();
  bool isRunning() const;

  void setOnLevel(std::function<void(float)> onLevel);
  void setOnChunk(std::function<void(const QByteArray&)> onChunk);
  void setOnSilenceAutoStop(std::function<void()> onSilenceAutoStop);
  // Continuous silence after which `onSilenceAutoStop` runs; 0 or less turns the rule off.
  void setSilenceAutoStopSeconds(double seconds);

  // One captured buffer, on the capture thread.
  void convert(const QByteArray& frames);

 private:
  std::unique_ptr<AudioCaptureDevice> device_;
  mutable QMutex mutex_;
  std::unique_ptr<MicConverter> converter_;
  QByteArray buffer_;
  bool isRunning_ = false;
  double silenceAutoStopSeconds_ = 1.0;
  // Silent frames since the last sound.
  qint64 silenceAccum_ = 0;
  std::function<void(const QByteArray&)> onChunk_;
  // Main thread only.
  std::function<void(float)> onLevel_;
  std::function<void()> onSilenceAutoStop_;
};
