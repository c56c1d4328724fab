#include "app/AppServices.h"
#include "app/ChatColumnView.h"
#include "app/Wiring.h"

#include "api/ServerlessAPIClient.h"

#include "chat/composer/ChatComposerView.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerListsView.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"

#include <QPointer>
#include <QUrl>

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

  // The composer's lists and the model choice live with its state.
  auto* skills = new ComposerSkills(
      {services.client(), services.state(), engine, services.conversations(), *composer}, composer);
  auto* mentions = new ComposerMentions(
      {*composer, *skills,
       [&engine, &conversations = services.conversations()]() -> std::optional<QString> {
         // Only the session's own folder: one inherited from its project does not count.
         const std::optional<QString> id = engine.currentSessionId();
         if (!id) return std::nullopt;
         for (const Conversation& conversation : conversations.conversations())
           if (conversation.id == *id) return conversation.folderPath;
         return std::nullopt;
       }},
      composer);
  mentions->setObjectName(QStringLiteral("ComposerMentions"));
  auto* models = new ComposerModelChoice(
      {engine, services.conversations(),
       [&state = services.state()] {
         return !state.activeAgentId().value_or(QString()).trimmed().isEmpty();
       },
       [] { return std::optional<QString>(); }},
      composer);
  models->setObjectName(QStringLiteral("ComposerModelChoice"));
  new ComposerInputAssist({services.client(), services.state(), engine, *composer}, composer);
  new HistoryImageFetch({services.client().session(), *composer,
                         [&config = services.config()] {
                           return QStringList{QUrl(config.apiBaseURL()).host().toLower()};
                         }},
                        composer);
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
  ComposerModel& model = composer(services);
  auto* column = new ChatColumnView(model, services.theme());
  column->setMessageList(makeMessageList(services));
  auto* mentions = model.findChild<ComposerMentions*>(QStringLiteral("ComposerMentions"));
  auto* skills = model.findChild<ComposerSkills*>();
  auto* models = model.findChild<ComposerModelChoice*>();
  auto* assist = model.findChild<ComposerInputAssist*>();
  if (mentions && skills) {
    mentions->attachEditor(column->composer()->editor());
    column->setComposerLists(new ComposerListsView(*skills, *mentions));
  }
  if (skills && models && assist) {
    column->setComposerTools(new ComposerToolRow(
        {*skills, *models, *assist, services.conversations(), [&state = services.state()] {
           return !state.activeAgentId().value_or(QString()).trimmed().isEmpty();
         }}));
  }
  column->attachVoice(voiceMode(services), services.theme(),
                      [sender = QPointer(&voiceTranscripts(services))](const QString& text) {
                        if (sender) sender->sendTranscript(text);
                      });
  return column;
}

}  // namespace Wiring
