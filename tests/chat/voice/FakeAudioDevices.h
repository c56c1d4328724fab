#pragma once

#include "chat/voice/AudioDevice.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QtEndian>

#include <functional>
#include <memory>

// A microphone that captures what the test hands it: deliver() runs the capture callback on
// the calling thread, as the device's capture thread would.
class FakeCaptureDevice : public AudioCaptureDevice {
 public:
  AudioBufferFormat deviceFormat{16000, 1, AudioBufferFormat::Sample::int16};
  bool startSucceeds = true;
  int starts = 0;
  int stops = 0;

  AudioBufferFormat format() const override { return deviceFormat; }
  bool start(Buffers buffers) override {
    ++starts;
    if (!startSucceeds) return false;
    buffers_ = std::move(buffers);
    return true;
  }
  void stop() override {
    ++stops;
    buffers_ = nullptr;
  }
  bool capturing() const { return bool(buffers_); }
  void deliver(const QByteArray& frames) {
    if (buffers_) buffers_(frames);
  }

 private:
  Buffers buffers_;
};

// What the fake speaker was given, shared between the player's thread and the test.
struct FakePlaybackLog {
  QMutex mutex;
  bool startSucceeds = true;
  int starts = 0;
  int stops = 0;
  QList<QByteArray> scheduled;
  QList<std::function<void()>> waiting;

  // Reports the oldest buffer still waiting as played; false when none waits.
  bool playNext() {
    std::function<void()> played;
    {
      QMutexLocker lock(&mutex);
      if (waiting.isEmpty()) return false;
      played = waiting.takeFirst();
    }
    played();
    return true;
  }
  QByteArray allScheduled() {
    QMutexLocker lock(&mutex);
    QByteArray all;
    for (const QByteArray& buffer : scheduled) all.append(buffer);
    return all;
  }
  qsizetype scheduledCount() {
    QMutexLocker lock(&mutex);
    return scheduled.size();
  }
};

// A speaker that keeps every buffer until the test says it has been played.
class FakePlaybackDevice : public AudioPlaybackDevice {
 public:
  explicit FakePlaybackDevice(std::shared_ptr<FakePlaybackLog> log) : log_(std::move(log)) {}
  bool start() override {
    QMutexLocker lock(&log_->mutex);
    ++log_->starts;
    return log_->startSucceeds;
  }
  void schedule(const QByteArray& samples, std::function<void()> played) override {
    QMutexLocker lock(&log_->mutex);
    log_->scheduled.append(samples);
    log_->waiting.append(std::move(played));
  }
  void stop() override {
    QMutexLocker lock(&log_->mutex);
    ++log_->stops;
    log_->waiting.clear();
  }

 private:
  std::shared_ptr<FakePlaybackLog> log_;
};

inline QByteArray pcm16(std::initializer_list<qint16> values, int repeat = 1) {
  QByteArray out;
  for (int r = 0; r < repeat; ++r)
    for (qint16 v : values) {
      char bytes[2];
      qToLittleEndian(v, bytes);
      out.append(bytes, 2);
    }
  return out;
}
