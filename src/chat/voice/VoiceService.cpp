#include "chat/voice/VoiceService.h"

#include "api/ServiceEndpoint.h"
#include "chat/voice/PCMPlayer.h"
#include "chat/voice/VoiceLog.h"
#include "chat/voice/VoiceRules.h"
#include "core/Guarded.h"
#include "core/StrictUtf8.h"
#include "platform/SettingsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QWebSocket>

VoiceService::VoiceService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

VoiceService::~VoiceService() {
  env_.player.setOnFinished(nullptr);
  if (ttsReply_) ttsReply_->abort();
  cancelStream();
}

// ---- Reading aloud ----------------------------------------------------------------------

void VoiceService::speak(const QString& text, const std::optional<QString>& voice,
                         const std::optional<QString>& messageId, std::function<void()> onEnd) {
  stop();
  const std::optional<QUrl> url = env_.endpoint.restURL(QStringLiteral("/api/native/voice/tts"));
  if (!url) {
    if (onEnd) onEnd();
    return;
  }
  const QString voiceId = voice ? VoiceRules::resolvedVoiceId(*voice) : currentSpeaker();
  QNetworkRequest request(*url);
  request.setTransferTimeout(60'000);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  env_.endpoint.applyCommonHeaders(request);
  QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("voice"), voiceId}};
  if (messageId) body.insert(QStringLiteral("message_id"), *messageId);

  ttsOnEnd_ = std::move(onEnd);
  ttsDownloadDone_ = false;
  ttsChecked_ = false;
  logVoice(QStringLiteral("开始朗读 msgId=%1 字数=%2 音色=%3")
               .arg(messageId.value_or(QStringLiteral("-")))
               .arg(text.size())
               .arg(voiceId));
  // A gap between chunks also drains the player; only the end of the whole reply counts.
  env_.player.setOnFinished(guarded(
      this,
      [](const VoiceService& service) {
        return service.ttsDownloadDone_ && !service.ttsReply_ &&
               !service.env_.player.hasPendingAudio();
      },
      [this] { finishSpeech(); }));
  QNetworkReply* reply =
      env_.network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  ttsReply_ = reply;
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { handleTTSData(reply); });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { handleTTSFinished(reply); });
  // The transfer timeout only catches a stall; a reply that keeps trickling ends here, as a
  // failed request.
  const auto stillReading = [pending = QPointer(reply)](const VoiceService& service) {
    return pending && service.ttsReply_ == pending;
  };
  env_.schedule(ttsTotalLimit, guarded(this, stillReading, [this] { ttsReply_->abort(); }));
}

bool VoiceService::rejectUnplayableReply(QNetworkReply* reply) {
  if (ttsChecked_) return false;
  ttsChecked_ = true;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  if (status == 200 && type.startsWith(QStringLiteral("audio/"), Qt::CaseInsensitive)) return false;
  // An error page or a JSON failure would be played as noise.
  logVoice(QStringLiteral("朗读失败 status=%1 type=%2").arg(status).arg(type),
           AppLogger::Level::warn);
  ttsReply_ = nullptr;
  // An error status ends the reply with an error of its own: aborting it first made Qt report
  // a second one ("Internal problem"). Such a reply (an error page) runs to its end unheard;
  // only a running reply of another type, which may be long, is aborted.
  reply->disconnect(this);
  if (reply->isFinished()) {
    reply->deleteLater();
  } else if (status == 200) {
    reply->abort();
    reply->deleteLater();
  } else {
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  }
  env_.player.stop();
  finishSpeech();
  return true;
}

void VoiceService::handleTTSData(QNetworkReply* reply) {
  if (reply != ttsReply_) return;
  if (rejectUnplayableReply(reply)) return;
  const QByteArray chunk = reply->readAll();
  if (!chunk.isEmpty()) env_.player.enqueue(chunk);
}

void VoiceService::handleTTSFinished(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply != ttsReply_) return;
  if (reply->error() == QNetworkReply::NoError) {
    if (rejectUnplayableReply(reply)) return;
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) env_.player.enqueue(rest);
  }
  ttsReply_ = nullptr;
  if (reply->error() != QNetworkReply::NoError) {
    logVoice(QStringLiteral("朗读请求失败 %1").arg(reply->errorString()), AppLogger::Level::warn);
    env_.player.stop();
    finishSpeech();
    return;
  }
  ttsDownloadDone_ = true;
  if (env_.player.hasPendingAudio()) return;
  finishSpeech();
}

void VoiceService::finishSpeech() {
  env_.player.setOnFinished(nullptr);
  if (!ttsOnEnd_) return;
  QMetaObject::invokeMethod(this, std::exchange(ttsOnEnd_, nullptr), Qt::QueuedConnection);
}

void VoiceService::stop() {
  speechOwner.clear();
  // The player stays open after its audio ran out; only audio still to play counts.
  if (ttsReply_ || env_.player.hasPendingAudio()) logVoice(QStringLiteral("停止朗读"));
  if (QNetworkReply* reply = std::exchange(ttsReply_, nullptr)) {
    reply->abort();
    reply->deleteLater();
  }
  env_.player.stop();
  finishSpeech();
}

QString VoiceService::currentSpeaker() const {
  return VoiceRules::resolvedVoiceId(
      env_.settings.value(QString::fromLatin1(speakerKey)).toString());
}

void VoiceService::playAckClip() {
  const int count = int(ackClips_.size());
  int index = int(QRandomGenerator::system()->bounded(count));
  if (index == lastAckIndex_ && count > 1) index = (index + 1) % count;
  lastAckIndex_ = index;
  const QString clip = ackClips_.at(index) + QStringLiteral(".pcm");
  QFile file(env_.ackFolder + QLatin1Char('/') + currentSpeaker() + QLatin1Char('/') + clip);
  if (!file.exists())
    file.setFileName(env_.ackFolder + QLatin1Char('/') + VoiceRules::defaultVoiceId() +
                     QLatin1Char('/') + clip);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return;
  env_.player.setOnFinished(nullptr);
  env_.player.enqueue(bytes);
}

// ---- Recognition ------------------------------------------------------------------------

void VoiceService::startStream(TextAction onPartial, TextAction onFinal,
                               std::function<void()> onError) {
  cancelStream();
  const QString base = env_.socketBaseURL ? env_.socketBaseURL() : env_.endpoint.apiBaseURL();
  const std::optional<QUrl> url = VoiceRules::recognitionSocketURL(base);
  if (!url) {
    if (onError) onError();
    return;
  }
  QNetworkRequest request(*url);
  env_.endpoint.applyCommonHeaders(request);

  streamOnPartial_ = std::move(onPartial);
  streamOnFinal_ = std::move(onFinal);
  streamOnError_ = std::move(onError);
  streamFinished_ = false;
  streamConnected_ = false;
  streamPending_.clear();

  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  streamSocket_ = socket;
  connect(socket, &QWebSocket::connected, this, [this, socket] {
    if (socket != streamSocket_) return;
    streamConnected_ = true;
    for (const auto& [frame, binary] : std::exchange(streamPending_, {}))
      sendOnSocket(frame, binary);
  });
  connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
    if (socket == streamSocket_) handleStreamEvent(text);
  });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this, socket](const QByteArray& bytes) {
            if (socket != streamSocket_) return;
            if (const std::optional<QString> text = strictUtf8(bytes)) handleStreamEvent(*text);
          });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleStreamFailure(socket); });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this, socket] { handleStreamFailure(socket); });
  socket->open(request);
  // A socket reads no transfer timeout and has no deadline of its own for its upgrade: a
  // service that takes the connection and never answers would hold the recording open, and
  // the stop's wait would end it without a word. A socket that opened is ended by the stop.
  const auto stillOpening = [opening = QPointer(socket)](const VoiceService& service) {
    return opening && opening == service.streamSocket_ && !service.streamConnected_;
  };
  env_.schedule(recognitionOpenLimit,
                guarded(this, stillOpening, [this] { handleStreamFailure(streamSocket_); }));
}

void VoiceService::handleStreamFailure(QWebSocket* socket) {
  if (socket != streamSocket_) return;
  std::function<void()> onError = streamFinished_ ? nullptr : streamOnError_;
  cancelStream();
  if (onError) onError();
}

void VoiceService::handleStreamEvent(const QString& text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject()) return;
  const QJsonObject event = document.object();
  const QJsonValue ev = event.value(QStringLiteral("ev"));
  if (!ev.isString()) return;
  const QString value = event.value(QStringLiteral("text")).toString();
  if (ev.toString() == QStringLiteral("asr_partial")) {
    if (streamOnPartial_) streamOnPartial_(value);
  } else if (ev.toString() == QStringLiteral("asr_final")) {
    streamFinished_ = true;
    TextAction onFinal = streamOnFinal_;
    cancelStream();
    if (onFinal) onFinal(value);
  } else if (ev.toString() == QStringLiteral("error")) {
    handleStreamFailure(streamSocket_);
  }
}

void VoiceService::cancelStream() {
  if (QWebSocket* socket = std::exchange(streamSocket_, nullptr)) {
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    socket->deleteLater();
  }
  streamConnected_ = false;
  streamPending_.clear();
  streamOnPartial_ = nullptr;
  streamOnFinal_ = nullptr;
  streamOnError_ = nullptr;
}

void VoiceService::sendAudioChunk(const QByteArray& chunk) {
  QMetaObject::invokeMethod(
      this, [this, chunk] { sendOnSocket(chunk, true); }, Qt::QueuedConnection);
}

void VoiceService::sendStreamEnd() {
  QMetaObject::invokeMethod(
      this, [this] { sendOnSocket(QByteArrayLiteral("{\"op\":\"asr_end\"}"), false); },
      Qt::QueuedConnection);
}

void VoiceService::sendOnSocket(const QByteArray& frame, bool binary) {
  if (!streamSocket_) return;
  if (!streamConnected_) {
    streamPending_.append({frame, binary});
    return;
  }
  if (binary)
    streamSocket_->sendBinaryMessage(frame);
  else
    streamSocket_->sendTextMessage(QString::fromUtf8(frame));
}
