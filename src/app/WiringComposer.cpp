#include "app/AppServices.h"
#include "app/ChatColumnView.h"
#include "app/Wiring.h"

#include "chat/composer/ComposerModel.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

const QString kComposerName = QStringLiteral("ComposerModel");

}  // namespace

void wireComposer(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  // A child of the engine: the composer's state lives as long as the chat it writes to.
  auto* composer = new ComposerModel(
      {
          .state = services.state(),
          .engine = engine,
          .conversations = services.conversations(),
          .officeAccountScope =
              [guarded = QPointer(&engine)] {
                if (guarded && guarded->hooks().officeAccountScope)
                  return guarded->hooks().officeAccountScope();
                return QStringLiteral("local\nlocal");
              },
      },
      &engine);
  composer->setObjectName(kComposerName);
}

ComposerModel& composer(AppServices& services) {
  const auto find = [&] {
    return services.chatEngine().findChild<ComposerModel*>(kComposerName,
                                                           Qt::FindDirectChildrenOnly);
  };
  // A window made before the wiring (a test of the layout alone) gets its composer now.
  if (!find()) wireComposer(services);
  return *find();
}

QWidget* makeChatColumn(AppServices& services) {
  auto* column = new ChatColumnView(composer(services), services.theme());
  column->attachVoice(voiceMode(services), services.theme(),
                      [sender = QPointer(&voiceTranscripts(services))](const QString& text) {
                        if (sender) sender->sendTranscript(text);
                      });
  return column;
}

}  // namespace Wiring
