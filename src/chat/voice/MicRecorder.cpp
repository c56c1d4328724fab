#include "chat/voice/MicRecorder.h"

#include "chat/voice/AudioDevice.h"
#include "chat/voice/MicConverter.h"
#include "chat/voice/VoiceRules.h"

MicRecorder::MicRecorder(std::unique_ptr<AudioCaptureDevice> device, QObject* parent)
    : QObject(parent), device_(std::move(device)) {}

MicRecorder::~MicRecorder() {
  if (isRunning()) device_->stop();
}

bool MicRecorder::start() {
  {
    QMutexLocker lock(&mutex_);
    if (isRunning_) return true;
    buffer_.clear();
    silenceAccum_ = 0;
  }
  const AudioBufferFormat format = device_->format();
  if (!MicConverter::canConvert(format)) return false;
  {
    QMutexLocker lock(&mutex_);
    converter_ = std::make_unique<MicConverter>(format);
  }
  if (!device_->start([this](const QByteArray& frames) { convert(frames); })) {
    QMutexLocker lock(&mutex_);
    converter_.reset();
    return false;
  }
  QMutexLocker lock(&mutex_);
  isRunning_ = true;
  return true;
}

QByteArray MicRecorder::stop() {
  {
    QMutexLocker lock(&mutex_);
    if (!isRunning_) return buffer_;
  }
  // Outside the lock: the capture thread may be waiting for it inside a conversion.
  device_->stop();
  QMutexLocker lock(&mutex_);
  isRunning_ = false;
  converter_.reset();
  return std::exchange(buffer_, QByteArray());
}

bool MicRecorder::isRunning() const {
  QMutexLocker lock(&mutex_);
  return isRunning_;
}

void MicRecorder::setOnLevel(std::function<void(float)> onLevel) {
  onLevel_ = std::move(onLevel);
}

void MicRecorder::setOnChunk(std::function<void(const QByteArray&)> onChunk) {
  QMutexLocker lock(&mutex_);
  onChunk_ = std::move(onChunk);
}

void MicRecorder::setOnSilenceAutoStop(std::function<void()> onSilenceAutoStop) {
  onSilenceAutoStop_ = std::move(onSilenceAutoStop);
}

void MicRecorder::setSilenceAutoStopSeconds(double seconds) {
  QMutexLocker lock(&mutex_);
  silenceAutoStopSeconds_ = seconds;
}

void MicRecorder::convert(const QByteArray& frames) {
  if (frames.isEmpty()) return;
  QByteArray chunk;
  std::function<void(const QByteArray&)> onChunk;
  bool silenceFired = false;
  VoiceRules::ChunkLevel level;
  {
    QMutexLocker lock(&mutex_);
    if (!converter_) return;
    chunk = converter_->convert(frames);
    if (chunk.isEmpty()) return;
    buffer_.append(chunk);
    onChunk = onChunk_;
    level = VoiceRules::chunkLevel(chunk);
    if (silenceAutoStopSeconds_ > 0) {
      if (level.silent) {
        // Counted in frames: tenths of a second added as doubles fall short of a whole one.
        silenceAccum_ += chunk.size() / 2;
        if (double(silenceAccum_) >= silenceAutoStopSeconds_ * MicConverter::targetSampleRate) {
          silenceAccum_ = 0;
          silenceFired = true;
        }
      } else {
        silenceAccum_ = 0;
      }
    }
  }
  if (onChunk) onChunk(chunk);
  const float value = level.level;
  QMetaObject::invokeMethod(
      this,
      [this, value] {
        if (onLevel_) onLevel_(value);
      },
      Qt::QueuedConnection);
  if (silenceFired)
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (onSilenceAutoStop_) onSilenceAutoStop_();
        },
        Qt::QueuedConnection);
}
