#pragma once

#include "FakeAudioDevices.h"
#include "chat/engine/ChatTurnTestBed.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/voice/MicRecorder.h"
#include "chat/voice/PCMPlayer.h"
#include "chat/voice/VoiceModeController.h"
#include "chat/voice/VoiceService.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <memory>

// Voice mode over a signed-in chat engine against the fake service: text-to-speech and the
// recognition socket go to the fake, the microphone and the speaker are fakes the test drives,
// and dictated turns go to the engine.
class VoiceTestBed : public ChatTurnTestBed {
 protected:
  static inline const QString ttsPath = QStringLiteral("/api/native/voice/tts");
  static inline const QString streamPath = QStringLiteral("/api/native/voice/stream");

  void SetUp() override {
    ChatTurnTestBed::SetUp();
    config->setDeviceId(QStringLiteral("device-1"));
    config->setUserUnionId(QStringLiteral("user-1"));
    folders = std::make_unique<SessionFolderRegistry>(*config, supportFolder());
    conversations = std::make_unique<ConversationService>(
        *config, *client, *settings, *engine, *folders, clock, steps.scheduler(), supportFolder());
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    player = std::make_unique<PCMPlayer>(
        [log = speaker] { return std::make_unique<FakePlaybackDevice>(log); });
    voice = std::make_unique<VoiceService>(VoiceService::Environment{
        .endpoint = *client,
        .network = session,
        .settings = *settings,
        .player = *player,
        .ackFolder = folder.filePath(QStringLiteral("VoiceAck")),
        .socketBaseURL =
            [this] {
              if (!recognitionBase.isEmpty()) return recognitionBase;
              QString url = fake.webSocketURL();
              url.chop(3);  // "/ws"
              return url;
            },
        .schedule = steps.scheduler(),
    });
    auto device = std::make_unique<FakeCaptureDevice>();
    microphone = device.get();
    recorder = std::make_unique<MicRecorder>(std::move(device));
    controller = std::make_unique<VoiceModeController>(VoiceModeController::Environment{
        .voice = *voice,
        .recorder = *recorder,
        .state = *state,
        .clock = clock,
        .schedule = steps.scheduler(),
    });
    sender = std::make_unique<VoiceTranscriptSender>(
        VoiceTranscriptSender::Environment{*state, *engine, *conversations});
    controller->sendTranscript = [this](const QString& text) { sender->sendTranscript(text); };
    FakeEngineNeighbours::of(*engine).isVoiceMode = [this] {
      return controller && controller->mode() == VoiceModeController::Mode::voice;
    };
    fake.on("POST", eventsPath, FakeReply::events({chunk("好。"), done()}));
  }

  void TearDown() override {
    controller.reset();
    recorder.reset();
    voice.reset();
    player.reset();
    sender.reset();
    conversations.reset();
    state.reset();
    ChatTurnTestBed::TearDown();
  }

  // Lets the player's thread and the main queue catch up.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      player->flush();
      QCoreApplication::processEvents();
    }
  }

  // The recognition sockets opened so far.
  QList<RecordedWebSocket> recognitionSockets() const {
    QList<RecordedWebSocket> sockets;
    for (const RecordedWebSocket& socket : fake.webSocketConnections())
      if (socket.path == streamPath) sockets.append(socket);
    return sockets;
  }
  qsizetype recognitionIndex(qsizetype n) const {
    qsizetype seen = 0;
    const QList<RecordedWebSocket> all = fake.webSocketConnections();
    for (qsizetype i = 0; i < all.size(); ++i)
      if (all[i].path == streamPath && seen++ == n) return i;
    return -1;
  }
  // The index among all connections of the open recognition socket, or -1.
  qsizetype openRecognitionIndex() const {
    const QList<RecordedWebSocket> all = fake.webSocketConnections();
    for (qsizetype i = all.size() - 1; i >= 0; --i)
      if (all[i].path == streamPath && all[i].open) return i;
    return -1;
  }
  [[nodiscard]] bool waitForRecognitionSockets(qsizetype count) {
    return waitUntil([&] { return recognitionSockets().size() >= count; },
                     FakeService::kDefaultWait);
  }

  void writeClip(const QString& voiceId, const QString& clip, const QByteArray& bytes) {
    const QString dir = folder.filePath(QStringLiteral("VoiceAck/") + voiceId);
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + clip + QStringLiteral(".pcm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QNetworkAccessManager session;
  // Where the recognition socket goes instead of the fake service, when set.
  QString recognitionBase;
  std::unique_ptr<SessionFolderRegistry> folders;
  std::unique_ptr<ConversationService> conversations;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::shared_ptr<FakePlaybackLog> speaker = std::make_shared<FakePlaybackLog>();
  std::unique_ptr<PCMPlayer> player;
  std::unique_ptr<VoiceService> voice;
  FakeCaptureDevice* microphone = nullptr;
  std::unique_ptr<MicRecorder> recorder;
  std::unique_ptr<VoiceModeController> controller;
  std::unique_ptr<VoiceTranscriptSender> sender;
};
