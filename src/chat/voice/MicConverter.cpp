#include "chat/voice/MicConverter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

bool MicConverter::canConvert(const AudioBufferFormat& from) {
  return from.sampleRate > 0 && from.channels > 0;
}

MicConverter::MicConverter(const AudioBufferFormat& from)
    : from_(from), step_(double(from.sampleRate) / targetSampleRate) {}

float MicConverter::sampleAt(const char* frame, int channel) const {
  switch (from_.sample) {
    case AudioBufferFormat::Sample::uint8:
      return (quint8(frame[channel]) - 128) / 128.0f;
    case AudioBufferFormat::Sample::int16:
      return qFromLittleEndian<qint16>(frame + 2 * channel) / 32768.0f;
    case AudioBufferFormat::Sample::int32:
      return float(qFromLittleEndian<qint32>(frame + 4 * channel) / 2147483648.0);
    case AudioBufferFormat::Sample::float32:
      return qFromLittleEndian<float>(frame + 4 * channel);
  }
  return 0;
}

QByteArray MicConverter::convert(const QByteArray& frames) {
  const int frameBytes = from_.bytesPerFrame();
  if (frameBytes <= 0) return {};
  const qsizetype count = frames.size() / frameBytes;
  if (count == 0) return {};

  std::vector<float> mono(static_cast<std::size_t>(count));
  for (qsizetype i = 0; i < count; ++i) {
    const char* frame = frames.constData() + i * frameBytes;
    float sum = 0;
    for (int c = 0; c < from_.channels; ++c) sum += sampleAt(frame, c);
    mono[std::size_t(i)] = sum / float(from_.channels);
  }

  // Index -1 is the last sample of the previous buffer.
  const auto at = [&](qsizetype i) { return i < 0 ? previous_ : mono[std::size_t(i)]; };
  QByteArray out;
  out.reserve(qsizetype(double(count) / step_ + 16) * 2);
  double t = position_;
  for (; t <= double(count - 1); t += step_) {
    const auto i = qsizetype(std::floor(t));
    const double frac = t - double(i);
    const double value = at(i) + (at(i + 1) - at(i)) * frac;
    const double scaled = std::clamp(std::round(value * 32768.0), -32768.0, 32767.0);
    char bytes[2];
    qToLittleEndian<qint16>(qint16(scaled), bytes);
    out.append(bytes, 2);
  }
  position_ = t - double(count);
  previous_ = mono.back();
  return out;
}
