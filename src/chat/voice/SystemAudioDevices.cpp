#include "chat/voice/AudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <deque>

int AudioBufferFormat::bytesPerFrame() const {
  int bytes = 2;
  switch (sample) {
    case Sample::uint8:
      bytes = 1;
      break;
    case Sample::int16:
      bytes = 2;
      break;
    case Sample::int32:
    case Sample::float32:
      bytes = 4;
      break;
  }
  return bytes * std::max(channels, 0);
}

namespace {

std::optional<AudioBufferFormat::Sample> sampleOf(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return AudioBufferFormat::Sample::uint8;
    case QAudioFormat::Int16:
      return AudioBufferFormat::Sample::int16;
    case QAudioFormat::Int32:
      return AudioBufferFormat::Sample::int32;
    case QAudioFormat::Float:
      return AudioBufferFormat::Sample::float32;
    default:
      return std::nullopt;
  }
}

// QAudioSource on a thread of its own, so that conversion never runs on the main thread. The
// source is made, started and stopped on that thread; start and stop wait for it there.
class SystemAudioCapture final : public AudioCaptureDevice {
 public:
  SystemAudioCapture() {
    thread_.setObjectName(QStringLiteral("com.velto.miccapture"));
    thread_.start();
    context_.moveToThread(&thread_);
  }

  ~SystemAudioCapture() override {
    stop();
    thread_.quit();
    thread_.wait();
  }

  // The default input is looked up at each recording: a headset plugged in since counts.
  AudioBufferFormat format() const override {
    format_ = {};
    device_ = QMediaDevices::defaultAudioInput();
    if (device_.isNull()) return format_;
    qtFormat_ = device_.preferredFormat();
    if (const auto sample = sampleOf(qtFormat_.sampleFormat()))
      format_ = {qtFormat_.sampleRate(), qtFormat_.channelCount(), *sample};
    return format_;
  }

  bool start(Buffers buffers) override {
    if (format_.sampleRate <= 0 || format_.channels <= 0) return false;
    bool started = false;
    QMetaObject::invokeMethod(
        &context_,
        [&] {
          source_ = std::make_unique<QAudioSource>(device_, qtFormat_);
          source_->setBufferSize(2048 * format_.bytesPerFrame() * 2);
          QIODevice* io = source_->start();
          if (!io || source_->error() != QAudio::NoError) {
            source_.reset();
            return;
          }
          QObject::connect(io, &QIODevice::readyRead, &context_, [this, io, buffers] {
            const QByteArray frames = io->readAll();
            if (!frames.isEmpty()) buffers(frames);
          });
          started = true;
        },
        Qt::BlockingQueuedConnection);
    return started;
  }

  void stop() override {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          if (!source_) return;
          source_->stop();
          source_.reset();
        },
        Qt::BlockingQueuedConnection);
  }

 private:
  QThread thread_;
  QObject context_;
  mutable QAudioDevice device_;
  mutable QAudioFormat qtFormat_;
  mutable AudioBufferFormat format_;
  std::unique_ptr<QAudioSource> source_;
};

// QAudioSink in push mode, fed by a pump timer; a buffer counts as played once the sink has
// processed all of its bytes.
class SystemAudioPlayback final : public AudioPlaybackDevice {
 public:
  SystemAudioPlayback() {
    format_.setSampleRate(24000);
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Int16);
    pump_.setInterval(10);
    QObject::connect(&pump_, &QTimer::timeout, [this] { feed(); });
  }

  bool start() override {
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull() || !output.isFormatSupported(format_)) return false;
    sink_ = std::make_unique<QAudioSink>(output, format_);
    io_ = sink_->start();
    if (!io_ || sink_->error() != QAudio::NoError) {
      sink_.reset();
      io_ = nullptr;
      return false;
    }
    written_ = 0;
    scheduledEnd_ = 0;
    pump_.start();
    return true;
  }

  void schedule(const QByteArray& samples, std::function<void()> played) override {
    if (!sink_) return;
    pending_.append(samples);
    scheduledEnd_ += samples.size();
    ends_.push_back({scheduledEnd_, std::move(played)});
    feed();
  }

  void stop() override {
    pump_.stop();
    if (sink_) sink_->stop();
    sink_.reset();
    io_ = nullptr;
    pending_.clear();
    ends_.clear();
  }

 private:
  struct End {
    qint64 offset;
    std::function<void()> played;
  };

  void feed() {
    if (!sink_ || !io_) return;
    const qint64 room = std::min<qint64>(sink_->bytesFree(), pending_.size());
    if (room > 0) {
      const qint64 wrote = io_->write(pending_.constData(), room);
      if (wrote > 0) {
        pending_.remove(0, wrote);
        written_ += wrote;
      }
    }
    // Bytes the sink has played: its processed time in 16-bit frames at 24 kHz.
    const qint64 played = std::min(written_, sink_->processedUSecs() * 24000 / 1000000 * 2);
    const bool drained = pending_.isEmpty() && sink_->state() == QAudio::IdleState;
    while (!ends_.empty() && (ends_.front().offset <= played || drained)) {
      auto done = std::move(ends_.front().played);
      ends_.pop_front();
      if (done) done();
    }
  }

  QAudioFormat format_;
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* io_ = nullptr;
  QTimer pump_;
  QByteArray pending_;
  qint64 written_ = 0;
  qint64 scheduledEnd_ = 0;
  std::deque<End> ends_;
};

}  // namespace

std::unique_ptr<AudioCaptureDevice> makeSystemAudioCapture() {
  return std::make_unique<SystemAudioCapture>();
}

std::unique_ptr<AudioPlaybackDevice> makeSystemAudioPlayback() {
  return std::make_unique<SystemAudioPlayback>();
}
