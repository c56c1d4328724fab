#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/voice/AudioDevice.h"
#include "chat/voice/MicRecorder.h"
#include "chat/voice/PCMPlayer.h"
#include "chat/voice/VoiceModeController.h"
#include "chat/voice/VoiceService.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "platform/Clock.h"
#include "platform/SharedNetworkSession.h"

#include <QPointer>
#include <QTimer>

namespace Wiring {

namespace {

const QString kControllerName = QStringLiteral("VoiceModeController");
const QString kSenderName = QStringLiteral("VoiceTranscriptSender");

// The engine marks a request as spoken while the composer is in voice mode.
class EngineVoiceMode final : public ChatVoiceMode {
 public:
  explicit EngineVoiceMode(QPointer<VoiceModeController> controller)
      : controller_(std::move(controller)) {}
  bool isVoiceMode() const override {
    return controller_ && controller_->mode() == VoiceModeController::Mode::voice;
  }

 private:
  QPointer<VoiceModeController> controller_;
};

}  // namespace

void wireVoice(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  // Children of the engine: one of each for the life of the chat, found again by name.
  // Children go in the order they were made, so the player, which the voice service still
  // uses as it goes, is released after the service instead.
  auto* player = new PCMPlayer([] { return makeSystemAudioPlayback(); });
  auto* voice = new VoiceService(
      {
          .endpoint = services.client(),
          .network = sharedNetworkSession(),
          .settings = services.settings(),
          .player = *player,
          .socketBaseURL = {},
      },
      &engine);
  QObject::connect(voice, &QObject::destroyed, [player] { delete player; });
  auto* recorder = new MicRecorder(makeSystemAudioCapture(), &engine);
  auto* controller = new VoiceModeController(
      {
          .voice = *voice,
          .recorder = *recorder,
          .state = services.state(),
          .clock = Clock::system(),
          .schedule =
              [](std::chrono::milliseconds delay, std::function<void()> step) {
                QTimer::singleShot(delay, std::move(step));
              },
      },
      &engine);
  controller->setObjectName(kControllerName);
  auto* sender =
      new VoiceTranscriptSender({services.state(), engine, services.conversations()}, &engine);
  sender->setObjectName(kSenderName);

  const QPointer<VoiceModeController> guarded(controller);
  engine.voiceMode().bind(std::make_shared<EngineVoiceMode>(guarded));
  QObject::connect(&engine, &WebSocketChatService::assistantReplyFinished, controller,
                   &VoiceModeController::readReplyIfVoiceMode);
}

VoiceModeController& voiceMode(AppServices& services) {
  const auto find = [&] {
    return services.chatEngine().findChild<VoiceModeController*>(kControllerName,
                                                                 Qt::FindDirectChildrenOnly);
  };
  if (!find()) wireVoice(services);
  return *find();
}

VoiceTranscriptSender& voiceTranscripts(AppServices& services) {
  voiceMode(services);
  return *services.chatEngine().findChild<VoiceTranscriptSender*>(kSenderName,
                                                                  Qt::FindDirectChildrenOnly);
}

}  // namespace Wiring
