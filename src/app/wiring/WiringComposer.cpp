#include "app/AppServices.h"
#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/MessageRowParts.h"
#include "app/wiring/Chat.h"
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
#include "chat/composer/HistoryImageFetch.h"
#include "chat/composer/MentionedFileChips.h"
#include "chat/composer/PersonaDocMentionModel.h"
#include "chat/composer/PersonaDocMentionPopup.h"
#include "chat/composer/PersonaDocRefChips.h"
#include "chat/composer/PersonaDocumentSearch.h"
#include "chat/engine/ChatEngine.h"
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

void wireComposer(AppServices& services) {
  FeatureServices& features = services.features();
  ComposerModel* composer = &features.composer();
  // The model in effect follows the active expert and its record.
  ComposerModelChoice* models = &features.composerModels();
  QObject::connect(&services.state(), &AppState::activeAgentIdChanged, models,
                   &ComposerModelChoice::changed);
  QObject::connect(&services.sidebar().experts(), &ExpertService::expertsChanged, models,
                   &ComposerModelChoice::changed);
  composer->resolveAssetImages = [fetch = QPointer(&features.historyImages())](
                                     const ComposerModel::Attachments& attachments,
                                     HistoryImageFetch::Resolved done) {
    if (!fetch) return done(std::nullopt);
    fetch->resolveAssetImages(attachments, std::move(done));
  };
}

QWidget* makeChatColumn(AppServices& services) {
  ComposerModel& model = services.features().composer();
  auto* column =
      new ChatColumnView({model, services.theme(), services.state(), services.chatEngine(),
                          services.conversations(), services.containers()});
  column->setMessageList(makeMessageList(services));
  // An image clicked in the chat opens enlarged over the whole column.
  const MessageRowKit& rows = services.features().messageRows().kit;
  new ChatImageLightboxPresenter(column, rows.preview,
                                 {rows.images.saveImage, rows.images.neighbours});
  FeatureServices& features = services.features();
  ComposerMentions* mentions = &features.composerMentions();
  ComposerSkills* skills = &features.composerSkills();
  ComposerModelChoice* models = &features.composerModels();
  ComposerInputAssist* assist = &features.composerAssist();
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
  column->attachVoice(
      services.features().voiceMode(), services.theme(),
      [sender = QPointer(&services.features().voiceTranscripts())](const QString& text) {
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
