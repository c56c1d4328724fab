#include "app/AppServices.h"
#include "app/ChatColumnView.h"
#include "app/wiring/Wiring.h"
#include "chat/composer/AttachmentMenu.h"

#include "api/ServerlessAPIClient.h"

#include "chat/composer/ChatComposerView.h"
#include "chat/composer/ComposerAssistPanels.h"
#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerListsView.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/DesignHistoryFeed.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/composer/MentionedFileChips.h"
#include "chat/composer/PersonaDocMentionModel.h"
#include "chat/composer/PersonaDocMentionPopup.h"
#include "chat/composer/PersonaDocRefChips.h"
#include "chat/composer/PersonaDocumentSearch.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/ArtifactsPanelOverlay.h"
#include "chat/ui/ArtifactsPopoverHost.h"
#include "chat/ui/ChatHeaderBar.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ImageLightbox.h"
#include "chat/ui/MessageRowKit.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "core/ConfigManager.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "workspace/experts/Expert.h"
#include "workspace/experts/ExpertService.h"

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
          .config = services.config(),
          .officeAccountScope =
              [guarded = QPointer(&engine)] {
                return guarded ? guarded->officeAccountScope() : QStringLiteral("local\nlocal");
              },
      },
      &engine);
  composer->setObjectName(kComposerName);

  // The composer's lists and the model choice live with its state.
  auto* skills = new ComposerSkills(
      {services.client(), services.state(), engine, services.conversations(), *composer}, composer);
  auto* persona = new PersonaDocMentionModel(std::make_unique<PersonaDocumentServiceSearch>(
                                                 services.client(), services.client().session()),
                                             {}, composer);
  auto* mentions = new ComposerMentions(
      {*composer, *skills,
       [&engine, &conversations = services.conversations()]() -> std::optional<QString> {
         // Only the session's own folder: one inherited from its project does not count.
         const std::optional<QString> id = engine.currentSessionId();
         if (!id) return std::nullopt;
         for (const Conversation& conversation : conversations.conversations())
           if (conversation.id == *id) return conversation.folderPath;
         return std::nullopt;
       },
       persona},
      composer);
  mentions->setObjectName(QStringLiteral("ComposerMentions"));
  auto* models = new ComposerModelChoice(
      {engine, services.conversations(),
       [&state = services.state()] {
         return !state.activeAgentId().value_or(QString()).trimmed().isEmpty();
       },
       // The active expert's own default model, when its record names one.
       [&state = services.state(),
        experts = QPointer(&services.sidebar().experts())]() -> std::optional<QString> {
         const QString agentId = state.activeAgentId().value_or(QString()).trimmed();
         if (agentId.isEmpty() || !experts) return std::nullopt;
         for (const Expert& expert : experts->experts())
           if (expert.expertId == agentId) return expert.defaultModel;
         return std::nullopt;
       }},
      composer);
  models->setObjectName(QStringLiteral("ComposerModelChoice"));
  // The model in effect follows the active expert and its record.
  QObject::connect(&services.state(), &AppState::activeAgentIdChanged, models,
                   &ComposerModelChoice::changed);
  QObject::connect(&services.sidebar().experts(), &ExpertService::expertsChanged, models,
                   &ComposerModelChoice::changed);
  new ComposerInputAssist({services.client(), services.state(), engine, *composer}, composer);
  auto* fetch = new HistoryImageFetch({services.client().session(), *composer,
                                       [&config = services.config()] {
                                         return QStringList{
                                             QUrl(config.apiBaseURL()).host().toLower()};
                                       }},
                                      composer);
  composer->resolveAssetImages = [fetch = QPointer(fetch)](
                                     const ComposerModel::Attachments& attachments,
                                     HistoryImageFetch::Resolved done) {
    if (!fetch) return done(std::nullopt);
    fetch->resolveAssetImages(attachments, std::move(done));
  };
  // The records the "设计历史" picker lists; they belong to the signed-in user and tenant.
  auto* history = new DesignHistoryFeed(services.client(), services.client().session(), composer);
  QObject::connect(&services.conversations(), &ConversationService::tenantGenerationChanged,
                   history, &DesignHistoryFeed::reset);
  QObject::connect(&services.state(), &AppState::isAuthenticatedChanged, history,
                   &DesignHistoryFeed::reset);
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
  auto* column =
      new ChatColumnView({model, services.theme(), services.state(), services.chatEngine(),
                          services.conversations(), services.containers()});
  column->setMessageList(makeMessageList(services));
  // An image clicked in the chat opens enlarged over the whole column.
  const MessageRowKit& rows = messageRowKit(services);
  new ChatImageLightboxPresenter(column, rows.preview,
                                 {rows.images.saveImage, rows.images.openInDesignCenter});
  auto* mentions = model.findChild<ComposerMentions*>(QStringLiteral("ComposerMentions"));
  auto* skills = model.findChild<ComposerSkills*>();
  auto* models = model.findChild<ComposerModelChoice*>();
  auto* assist = model.findChild<ComposerInputAssist*>();
  if (mentions && skills) {
    mentions->attachEditor(column->composer()->editor());
    column->composer()->addChipRow(new MentionedFileChips(*mentions, model, services.theme()));
    column->setComposerLists(new ComposerListsView(*skills, *mentions));
    if (PersonaDocMentionModel* persona = mentions->persona()) {
      column->composer()->addChipRow(new PersonaDocRefChips(*mentions, model, services.theme()));
      column->setComposerLists(new PersonaDocMentionPopup(
          *persona,
          [mentions = QPointer(mentions)](const PersonaDocRef& ref) {
            if (mentions) mentions->insertPersonaDoc(ref);
          },
          services.theme()));
    }
  }
  if (assist) column->setAssistPanels(new ComposerAssistPanels(*assist, model, services.theme()));
  if (skills && models && assist) {
    column->setComposerTools(new ComposerToolRow({
        .composer = model,
        .skills = *skills,
        .models = *models,
        .assist = *assist,
        .conversations = services.conversations(),
        .engine = services.chatEngine(),
        .state = services.state(),
        .theme = services.theme(),
        .agentActive =
            [&state = services.state()] {
              return !state.activeAgentId().value_or(QString()).trimmed().isEmpty();
            },
    }));
    if (mentions)
      mentions->setPageUnsupported(
          [tools = QPointer(column->toolRow())] { return tools && tools->pageUnsupported(); });
  }
  column->attachVoice(voiceMode(services), services.theme(),
                      [sender = QPointer(&voiceTranscripts(services))](const QString& text) {
                        if (sender) sender->sendTranscript(text);
                      });

  // The chat panel's own views, the agent's action cards and the forced skill's form.
  const ChatPanelWidgets panel = makeChatPanelWidgets(services);
  column->setHeaderBar(panel.headerBar);
  // The session's outputs card over the column's corner; the header's chip opens and closes it.
  auto* outputs = new ArtifactsPanelOverlay(
      {services.chatEngine(), services.artifacts(), services.theme()}, column);
  outputs->setObjectName(QStringLiteral("ArtifactsPanelOverlay"));
  if (auto* header = qobject_cast<ChatHeaderBar*>(panel.headerBar)) {
    ArtifactsPopoverHost& host = outputs->host();
    QObject::connect(header, &ChatHeaderBar::showArtifactsChanged, &host, [&host](bool shown) {
      if (shown != host.showArtifacts()) host.toggle();
    });
    QObject::connect(&host, &ArtifactsPopoverHost::changed, header,
                     [header, &host] { header->setShowArtifacts(host.showArtifacts()); });
  }
  column->setEmptyState(panel.emptyState);
  column->setAttachmentCards(panel.pendingAttachments);
  if (ComposerToolRow* tools = column->toolRow()) {
    tools->setCloudPCChip(panel.cloudPCChip);
    if (AttachmentMenu* menu = panel.attachmentMenu) {
      menu->setParent(column, menu->windowFlags());
      // The menu opens above the "+" button, the composer sitting at the window's foot.
      tools->setAttachmentMenuOpener([menu = QPointer(menu)](QWidget* button) {
        if (!menu) return;
        const QSize size = menu->sizeHint();
        menu->toggleAt(button->mapToGlobal(QPoint(0, -size.height() - 6)));
      });
    }
  }
  column->setActionCardBar(makeActionCardBar(services));
  column->setForcedSkillPanel(makeSkillParamPanel(services));
  column->setBrowserBridgeBar(makeBrowserBridgeBar(services));
  return column;
}

}  // namespace Wiring
