#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class PCMPlayer;
class QNetworkAccessManager;
class QNetworkReply;
class QWebSocket;
class ServiceEndpoint;
class SettingsStore;

// The client of the service's two voice endpoints: reading a text aloud from the streamed
// speech of "/api/native/voice/tts" through the PCM player, and speech recognition over the
// WebSocket "/api/native/voice/stream". It also plays the short acknowledgement clips and
// knows the chosen voice. One instance for the app.
//
// Main thread only: the HTTP reply and the socket deliver there, so the current request, its
// end handler and the socket are never shared; audio chunks from the capture thread are posted
// to the main thread in order, and the end operation follows them through the same queue.
class VoiceService : public QObject {
  Q_OBJECT

 public:
  using TextAction = std::function<void(const QString&)>;

  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& network;
    SettingsStore& settings;
    PCMPlayer& player;
    // The clips lie at "<ackFolder>/<voice id>/ack_N.pcm".
    QString ackFolder = QStringLiteral(":/VoiceAck");
    // The base URL of the recognition socket; the API base URL when not set.
    std::function<QString()> socketBaseURL;
    // Runs a step on the main thread after a delay.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule =
        [](std::chrono::milliseconds delay, std::function<void()> step) {
          QTimer::singleShot(delay, std::move(step));
        };
  };

  static constexpr const char* speakerKey = "voice.speaker";
  // The longest a text-to-speech request may take in all.
  static constexpr std::chrono::milliseconds ttsTotalLimit{120'000};
  // The longest the recognition socket may take to open; then it fails as a drop does. Shorter
  // than the controller's wait for a final transcript, so a stop never ends in silence.
  static constexpr std::chrono::milliseconds recognitionOpenLimit{6'000};

  explicit VoiceService(Environment environment, QObject* parent = nullptr);
  ~VoiceService() override;

  // ---- Reading aloud ---------------------------------------------------------------------
  // Ends the previous read-aloud, then reads `text` in `voice` (the chosen voice when none).
  // `onEnd` runs once on the main thread when this read-aloud ends for any reason.
  void speak(const QString& text, const std::optional<QString>& voice,
             const std::optional<QString>& messageId, std::function<void()> onEnd);
  void stop();
  // A text-to-speech reply is still arriving.
  bool isDownloading() const { return ttsReply_ != nullptr; }
  // The chosen voice: the stored one when the catalogue offers it, else the default.
  QString currentSpeaker() const;
  // One clip of the chosen voice (never the same twice in a row), behind what plays.
  void playAckClip();
  // Who started the current read-aloud, for callers that stop only their own; stop() clears it.
  QPointer<QObject> speechOwner;

  // ---- Recognition -----------------------------------------------------------------------
  // Opens a new socket (closing an earlier one); the actions run on the main thread.
  void startStream(TextAction onPartial, TextAction onFinal, std::function<void()> onError);
  void cancelStream();
  bool isStreamOpen() const { return streamSocket_ != nullptr; }
  // One binary frame of microphone audio; from any thread. Dropped when no socket is open.
  void sendAudioChunk(const QByteArray& chunk);
  // The text frame that ends the user's speech, after every chunk sent before it.
  void sendStreamEnd();
  // The text of the last clip played, for tests and logs.
  int lastAckIndex() const { return lastAckIndex_; }

 private:
  void finishSpeech();
  void handleTTSData(QNetworkReply* reply);
  void handleTTSFinished(QNetworkReply* reply);
  bool rejectUnplayableReply(QNetworkReply* reply);
  void handleStreamEvent(const QString& text);
  void handleStreamFailure(QWebSocket* socket);
  void sendOnSocket(const QByteArray& frame, bool binary);

  Environment env_;
  QNetworkReply* ttsReply_ = nullptr;
  std::function<void()> ttsOnEnd_;
  bool ttsDownloadDone_ = false;
  bool ttsChecked_ = false;

  QWebSocket* streamSocket_ = nullptr;
  bool streamConnected_ = false;
  // Frames sent before the handshake finished, sent once it has.
  QList<std::pair<QByteArray, bool>> streamPending_;
  TextAction streamOnPartial_;
  TextAction streamOnFinal_;
  std::function<void()> streamOnError_;
  bool streamFinished_ = false;

  const QStringList ackClips_ = {QStringLiteral("ack_1"), QStringLiteral("ack_2"),
                                 QStringLiteral("ack_3")};
  int lastAckIndex_ = -1;
};
