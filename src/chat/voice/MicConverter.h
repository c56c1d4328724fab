#pragma once

#include "chat/voice/AudioDevice.h"

#include <QByteArray>

// Turns captured buffers of any device format into 16-bit little-endian mono PCM at 16 kHz:
// channels are averaged, the rate is changed by linear interpolation. It keeps its position
// between buffers, so a recording split into buffers converts like one long buffer.
class MicConverter {
 public:
  static constexpr int targetSampleRate = 16000;

  // False when `from` cannot be converted (no rate, no channels).
  static bool canConvert(const AudioBufferFormat& from);

  explicit MicConverter(const AudioBufferFormat& from);

  // The converted samples of one captured buffer; a trailing partial frame is ignored.
  QByteArray convert(const QByteArray& frames);

 private:
  float sampleAt(const char* frame, int channel) const;

  AudioBufferFormat from_;
  double step_;
  // Where the next output sample lies, in input frames from the start of the next buffer.
  double position_ = 0;
  float previous_ = 0;
};
