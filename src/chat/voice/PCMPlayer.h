#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class AudioPlaybackDevice;

// Plays streamed speech: 16-bit little-endian mono PCM at 24 kHz in chunks of any length, each
// right after the one before; a chunk may end inside a sample. One player for the app.
//
// Every change of its state happens on its own thread ("com.velto.pcmplayer"), in the order
// enqueue and stop were called, from any thread; the output device is made and used there
// only. `playing` and `onFinished` are the two things other threads touch; each has a lock.
class PCMPlayer : public QObject {
  Q_OBJECT

 public:
  using DeviceFactory = std::function<std::unique_ptr<AudioPlaybackDevice>()>;

  // `makeDevice` runs on the player's thread when the player first starts.
  explicit PCMPlayer(DeviceFactory makeDevice, QObject* parent = nullptr);
  ~PCMPlayer() override;

  void enqueue(const QByteArray& chunk);
  // Ends playback at once and forgets what is queued, a kept odd byte included.
  void stop();
  bool playing() const;
  // Chunks handed to enqueue that are neither played, dropped nor stopped yet: true from the
  // enqueue call on, before the player's thread has seen the chunk.
  bool hasPendingAudio() const;

  // Runs on the main thread each time the last scheduled buffer has been played.
  void setOnFinished(std::function<void()> onFinished);

  // Waits until every call made so far has been carried out on the player's thread.
  void flush();

 private:
  // Player thread only.
  bool startIfNeeded();
  void enqueueOnQueue(const QByteArray& chunk);
  void stopOnQueue();
  void finishOne(quint64 generation);
  void settle(int chunks);

  DeviceFactory makeDevice_;
  QThread thread_;
  QObject* queue_;
  std::unique_ptr<AudioPlaybackDevice> device_;
  bool started_ = false;
  std::optional<char> leftoverByte_;
  int scheduledCount_ = 0;
  // Played reports of buffers from before a stop are ignored.
  quint64 generation_ = 0;

  mutable QMutex flagLock_;
  bool playing_ = false;
  int outstanding_ = 0;
  mutable QMutex finishedLock_;
  std::function<void()> onFinished_;
};
