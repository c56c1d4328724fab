#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace {

// Half a second of two soft tones, 24 kHz mono 16-bit little-endian PCM as the player plays it,
// faded in and out so that it does not click.
QByteArray chime() {
  constexpr int rate = 24'000;
  constexpr int samples = rate / 2;
  QByteArray pcm(samples * 2, '\0');
  for (int i = 0; i < samples; ++i) {
    const double t = double(i) / rate;
    const double frequency = i < samples / 2 ? 660.0 : 880.0;
    const double envelope = std::sin(std::numbers::pi * double(i) / samples);
    const auto value =
        qint16(std::lround(6000.0 * envelope * std::sin(2 * std::numbers::pi * frequency * t)));
    qToLittleEndian(value, pcm.data() + 2 * i);
  }
  return pcm;
}

}  // namespace

namespace DemoServiceAreas {

void installVoice(FakeService& fake) {
  static const QByteArray sound = chime();
  fake.on("POST", QStringLiteral("/api/native/voice/tts"), FakeReply::raw(200, sound, "audio/pcm"));
}

}  // namespace DemoServiceAreas
