#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The rules of voice mode that need no device, socket or widget: the push-to-talk verdict, the
// small-talk test, the microphone level, the catalogue of voices and the socket address.
namespace VoiceRules {

enum class Mode { text, voice };
enum class RecordingState { idle, recording, transcribing };

// What a space key event does in voice mode.
enum class SpaceKeyAction { passThrough, stopSpeaking, startPTT, endPTT, swallow };

struct SpaceKeyEvent {
  Mode mode = Mode::text;
  bool isSpaceKey = false;
  bool keyDown = false;
  bool autoRepeat = false;
  // The focused widget takes text: typing a space there is never push-to-talk.
  bool textViewFocused = false;
  bool readingAloud = false;
  RecordingState state = RecordingState::idle;
};

SpaceKeyAction spaceKeyVerdict(const SpaceKeyEvent& event);
QString spaceKeyActionName(SpaceKeyAction action);

// A greeting, thanks or a short yes, after trimming punctuation and case: sent, but no
// acknowledgement clip follows it.
bool isSmallTalk(const QString& text);

// The level of one chunk of 16-bit little-endian samples.
struct ChunkLevel {
  double rms = 0;
  float level = 0;     // 4 x rms, at most 1
  bool silent = true;  // rms below 0.012
};
ChunkLevel chunkLevel(const QByteArray& samples);

// One voice of the text-to-speech service.
struct VoiceOption {
  QString id;
  QString name;
  bool female = false;
  friend bool operator==(const VoiceOption&, const VoiceOption&) = default;
};
const QList<VoiceOption>& voiceCatalogue();
QString defaultVoiceId();
// The voice to use for a stored or requested id: the id when the catalogue has it, else the
// default voice, so the service never gets an id it does not offer.
QString resolvedVoiceId(const QString& id);

// The recognition socket's address on the API base URL: the web scheme becomes the socket
// scheme, the base URL's path stays in front; none when that is no ws(s) URL with a host.
std::optional<QUrl> recognitionSocketURL(const QString& apiBaseURL);

// The height of bar `index` of the five-bar level meter: live bars follow the level, still
// bars have their fixed shape.
double meterBarHeight(int index, float level, bool live);

}  // namespace VoiceRules
