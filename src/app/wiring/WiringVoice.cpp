#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Chat.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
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
  VoiceModeController* controller = &services.features().voiceMode();
  engine.voiceMode().bind(std::make_shared<EngineVoiceMode>(QPointer(controller)));
  QObject::connect(&engine, &WebSocketChatService::assistantReplyFinished, controller,
                   &VoiceModeController::readReplyIfVoiceMode);
}

}  // namespace Wiring
