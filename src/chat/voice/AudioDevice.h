#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

// The sample layout of the buffers a capture device delivers, interleaved.
struct AudioBufferFormat {
  enum class Sample { uint8, int16, int32, float32 };
  int sampleRate = 0;
  int channels = 0;
  Sample sample = Sample::int16;

  int bytesPerFrame() const;
};

// The microphone as voice mode needs it: captured buffers in the device's own format, handed
// over on the device's capture thread.
class AudioCaptureDevice {
 public:
  using Buffers = std::function<void(const QByteArray& frames)>;
  virtual ~AudioCaptureDevice() = default;
  // The format of the buffers; a sample rate of 0 when there is no usable input device.
  virtual AudioBufferFormat format() const = 0;
  // Starts capturing into `buffers`; false when the device cannot start.
  virtual bool start(Buffers buffers) = 0;
  // Stops capturing; once it returns, `buffers` is not called again.
  virtual void stop() = 0;
};

// The speaker as the PCM player needs it: 16-bit little-endian mono PCM at 24 kHz, played in
// the order scheduled. Used on one thread only, the player's.
class AudioPlaybackDevice {
 public:
  virtual ~AudioPlaybackDevice() = default;
  // Opens the output; false when it cannot.
  virtual bool start() = 0;
  // Plays `samples` after everything scheduled before; `played` runs on the device's thread
  // once they have been played.
  virtual void schedule(const QByteArray& samples, std::function<void()> played) = 0;
  // Ends playback at once and forgets what is scheduled; `played` of forgotten buffers never
  // runs.
  virtual void stop() = 0;
};

// The default input and output of the desktop's sound server, through Qt Multimedia.
std::unique_ptr<AudioCaptureDevice> makeSystemAudioCapture();
std::unique_ptr<AudioPlaybackDevice> makeSystemAudioPlayback();
