#include "chat/composer/ComposerModel.h"

#include "chat/composer/AttachmentIntake.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ImageDecode.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/Sha256.h"
#include "state/AppState.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString kChatTag = QStringLiteral("Chat");
const QString kPanelTag = QStringLiteral("ChatPanel");
const QString kVideoTag = QStringLiteral("ChatVideo");

}  // namespace

ComposerModel::ComposerModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  pickGreeting();
  draftOwnerSessionId = env_.engine.currentSessionId();
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this,
          [this] { onSessionChange(env_.engine.currentSessionId()); });
  connect(&env_.engine, &WebSocketChatService::isPendingChanged, this,
          &ComposerModel::isPendingChanged);
  connect(&env_.state, &AppState::pendingChatDraftChanged, this,
          &ComposerModel::injectPendingDraft);
  connect(&env_.state, &AppState::pendingChatAttachmentsChanged, this,
          &ComposerModel::acceptExternalAttachments);
  connect(&env_.state, &AppState::officeSendRecovered, this, &ComposerModel::onOfficeSendRecovered);
  connect(&env_.state, &AppState::isAuthenticatedChanged, this, [this] {
    if (!env_.state.isAuthenticated()) resetForIdentityChange();
  });
  connect(&env_.state, &AppState::isSwitchingTenantChanged, this, [this] {
    if (env_.state.isSwitchingTenant()) resetForIdentityChange();
  });
  connect(&env_.state, &AppState::pendingForcedSkillChanged, this,
          &ComposerModel::placeholderChanged);
  connect(this, &ComposerModel::placeholderGreetingChanged, this,
          &ComposerModel::placeholderChanged);
  connect(&env_.conversations, &ConversationService::conversationsChanged, this,
          &ComposerModel::placeholderChanged);
}

// ---- Published state ---------------------------------------------------------------------

QString ComposerModel::placeholder() const {
  return ComposerRules::placeholder(env_.state.pendingForcedSkill(), placeholderGreeting(),
                                    effectiveSessionFolder().has_value());
}

bool ComposerModel::hasSendableContent() const {
  if (!ComposerRules::trimmedInput(inputText()).isEmpty() || !pendingAttachments().isEmpty())
    return true;
  const std::optional<ForcedSkill>& skill = env_.state.pendingForcedSkill();
  return skill &&
         !ComposerRules::skillParamText(*skill, skillParamValues, dynamicParamOptions).isEmpty();
}

bool ComposerModel::isPending() const {
  return env_.engine.isPending();
}

void ComposerModel::onInputTextChange() {
  assistUndo.inputChanged(inputText());
}

void ComposerModel::dismissAssistUndo() {
  assistUndo.dismiss();
}

// ---- Sending -----------------------------------------------------------------------------

void ComposerModel::submitInput() {
  VELTO_EXPECT_MAIN_THREAD();
  const ComposerRules::SendInput input{
      .inputText = inputText(),
      .pending = pendingAttachments(),
      .isPending = env_.engine.isPending(),
      .skill = env_.state.pendingForcedSkill(),
      .paramValues = skillParamValues,
      .slotImageIds = skillSlotImageIds,
      .dynamicOptions = dynamicParamOptions,
  };
  // A second Return while the first turn's session is being created would make a second
  // session and send the turn twice.
  if (creatingSession_) {
    log(kChatTag, QStringLiteral("发送被拦：正在新建会话"));
    return;
  }
  if (resolvingAssets_) {
    log(kChatTag, QStringLiteral("发送被拦：引用的产物还在下载"));
    return;
  }
  const auto decision = ComposerRules::decideSend(input);
  if (const auto* blocked = std::get_if<ComposerRules::Blocked>(&decision)) {
    if (blocked->expandPanel) setSkillPanelExpanded(true);
    log(kChatTag, blocked->logLine);
    return;
  }
  const auto& send = std::get<ComposerRules::Send>(decision);
  QList<std::pair<MentionedFile, std::optional<QString>>> files;
  for (const MentionedFile& file : std::as_const(mentionedFiles))
    files.append({file, mentionedFileContent(file.path)});
  const QString blocks = ComposerRules::mentionedFileBlocks(files);
  const QString text = blocks.isEmpty() ? send.text : send.text + QStringLiteral("\n\n") + blocks;
  const bool referencesAssets =
      input.skill && !input.skill->sourceSlots.isEmpty() &&
      std::any_of(send.attachments.cbegin(), send.attachments.cend(),
                  [](const MessageAttachment& each) { return each.assetRef.has_value(); });
  if (!referencesAssets) {
    sendOrCreateSession(text, send.attachments, input.inputText);
    return;
  }
  const auto unavailable = [this] {
    env_.state.showBubble(QStringLiteral("引用的产物取不到，这条没发出去"), BubbleColor::error, 3);
  };
  if (!resolveAssetImages) return unavailable();
  resolvingAssets_ = true;
  resolveAssetImages(
      send.attachments,
      guarded(this, [this, owner = attachmentOwner(), text, taken = send.attachments,
                     typed = input.inputText, unavailable](std::optional<Attachments> resolved) {
        resolvingAssets_ = false;
        // A sign-out or a switch meanwhile: the turn belonged to the composer as it was.
        if (!ownsAttachmentWork(owner)) return;
        if (!resolved) return unavailable();
        sendOrCreateSession(text, *resolved, typed, taken);
      }));
}

void ComposerModel::sendOrCreateSession(const QString& text, const Attachments& attachments,
                                        const QString& typed, const Attachments& taken) {
  // A conversation being made elsewhere (新会话 in the sidebar) takes the turn once it is shown.
  if (env_.engine.currentSessionId() || env_.engine.isMakingSession()) {
    dispatchTurn(text, attachments, typed, taken);
    return;
  }
  // The switch to the new session keeps the composer as it is: the turn is sent from it.
  env_.state.draftSurvivesNextSessionChange = true;
  creatingSession_ = true;
  env_.conversations.createConversation(
      std::nullopt, std::nullopt,
      guarded(this,
              [this, text, attachments, typed, taken](const std::optional<Conversation>& created) {
                creatingSession_ = false;
                if (!created || !env_.engine.currentSessionId()) {
                  env_.state.showBubble(QStringLiteral("新建会话失败，这条没发出去"),
                                        BubbleColor::error, 3);
                  return;
                }
                dispatchTurn(text, attachments, typed, taken);
              }));
}

void ComposerModel::fillPromptFromEmptyState(const QString& prompt) {
  if (env_.engine.currentSessionId()) {
    setInputText(prompt);
    Q_EMIT promptFilled();
    return;
  }
  env_.state.draftSurvivesNextSessionChange = true;
  env_.conversations.createConversation(
      std::nullopt, std::nullopt,
      guarded(this, [this, prompt](const std::optional<Conversation>& created) {
        if (!created) {
          env_.state.showBubble(QStringLiteral("新建会话失败，这句没填进去"), BubbleColor::error,
                                3);
          return;
        }
        setInputText(prompt);
        Q_EMIT promptFilled();
      }));
}

void ComposerModel::dispatchTurn(const QString& text, const Attachments& attachments,
                                 const QString& typed, const Attachments& taken) {
  if (inputText() == typed) setInputText(QString());
  Attachments kept = pendingAttachments();
  const Attachments& leaving = taken.isEmpty() ? attachments : taken;
  kept.removeIf([&](const MessageAttachment& pending) { return leaving.contains(pending); });
  setPendingAttachments(kept);
  mentionedFiles.clear();
  dismissAssistUndo();

  TurnSendOptions options;
  options.personaDocRefs = personaDocUploadIds(personaDocRefs);
  personaDocRefs.clear();
  if (const std::optional<ForcedSkill> skill = env_.state.pendingForcedSkill()) {
    options.skillId = skill->id;
    if (!skill->params.isEmpty())
      options.skillArgs = ComposerRules::forcedSkillArgs(*skill, skillParamValues);
  }
  env_.state.setPendingForcedSkill(std::nullopt);
  resetSkillParamValues();
  Q_EMIT turnAboutToDispatch();
  env_.engine.sendToSessionAgent(text, attachments, std::move(options));
  Q_EMIT turnDispatched(text, attachments);
}

void ComposerModel::resetSkillParamValues() {
  skillParamValues.clear();
  skillSlotImageIds.clear();
  panelFileAttachmentIds.clear();
  setSkillPanelExpanded(true);
}

std::optional<QString> ComposerModel::mentionedFileContent(const QString& path) {
  const AttachmentIntake::FileRead read =
      AttachmentIntake::readAttachmentFile(path, mentionedFileByteLimit);
  if (read.kind != AttachmentIntake::FileRead::Kind::read) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(read.bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// ---- Drafts, hand-offs and session switch -------------------------------------------------

void ComposerModel::onAppear() {
  if (!(env_.engine.connectionState() == WSConnectionState::connected())) env_.engine.connect();
  injectPendingDraft();
  env_.conversations.loadModels();
  acceptExternalAttachments();
}

void ComposerModel::onSessionChange(const std::optional<QString>& sessionId) {
  const bool survives = env_.state.draftSurvivesNextSessionChange;
  env_.state.draftSurvivesNextSessionChange = false;
  // What was typed before any session existed has no session to be kept under: it stays in
  // the composer and joins the session the user opens.
  if (!survives && draftOwnerSessionId) {
    stashDraft(draftOwnerSessionId);
    setPendingAttachments({});
    setInputText(QString());
    personaDocRefs.clear();
  }
  draftOwnerSessionId = sessionId;
  restoreDraft(sessionId);
  resetSkillParamValues();
  dismissAssistUndo();
  mentionedFiles.clear();
  env_.conversations.loadModels();
  if (inputText().isEmpty()) pickGreeting();
  Q_EMIT placeholderChanged();
  Q_EMIT sessionSwitched();
}

void ComposerModel::stashDraft(const std::optional<QString>& sessionId) {
  env_.state.saveChatDraft(sessionId, inputText(), imagesOf(pendingAttachments()));
  const bool empty =
      pendingAttachments().isEmpty() && ComposerRules::trimmedInput(inputText()).isEmpty();
  if (empty) return;
  if (sessionId && !sessionId->isEmpty()) {
    for (const MessageAttachment& attachment : pendingAttachments())
      stashedAttachments_.insert(attachment.image.id, attachment);
  }
  // Drafts the store dropped take their attachments' extras with them.
  QSet<QString> stillStashed;
  const AppState::ChatDrafts& drafts = env_.state.chatDrafts();
  for (const ChatDraft& draft : drafts)
    for (const MessageImage& image : draft.images) stillStashed.insert(image.id);
  stashedAttachments_.removeIf([&](QHash<QString, MessageAttachment>::iterator entry) {
    return !stillStashed.contains(entry.key());
  });
  log(kPanelTag, QStringLiteral("寄存草稿 会话=") + sessionId.value_or(QStringLiteral("-")) +
                     QStringLiteral(" 字数=") +
                     QString::number(ComposerRules::characterCount(inputText())) +
                     QStringLiteral(" 附件=") + QString::number(pendingAttachments().size()) +
                     QStringLiteral(" 件"));
}

void ComposerModel::restoreDraft(const std::optional<QString>& sessionId) {
  if (!sessionId) return;
  AppState::ChatDrafts drafts = env_.state.chatDrafts();
  if (const auto it = drafts.constFind(*sessionId); it != drafts.cend()) {
    const ChatDraft draft = *it;
    drafts.erase(it);
    env_.state.setChatDrafts(drafts);
    setPendingAttachments(
        ComposerRules::prependNew(pendingAttachments(), attachmentsFromImages(draft.images)));
    setInputText(ComposerRules::mergeRestoredText(inputText(), draft.text));
    log(kPanelTag, QStringLiteral("取回草稿 会话=") + *sessionId + QStringLiteral(" 附件=") +
                       QString::number(draft.images.size()) + QStringLiteral(" 件"));
  }
  const QString key = officeRecoveryKey(*sessionId);
  auto& entries = env_.state.officeDraftRecovery.entries;
  if (const auto it = entries.constFind(key); it != entries.cend()) {
    const auto entry = *it;
    entries.erase(it);
    if (!entry.text.isEmpty() && entry.text != inputText())
      setInputText(ComposerRules::mergeRestoredText(inputText(), entry.text));
    setPendingAttachments(
        ComposerRules::prependNew(pendingAttachments(), attachmentsFromImages(entry.attachments)));
  }
}

void ComposerModel::injectPendingDraft() {
  const std::optional<QString> text = env_.state.pendingChatDraft();
  if (!text || text->isEmpty()) return;
  if (const auto taken = ComposerRules::takeHandoff(inputText(), lastInjectedDraft, *text)) {
    setInputText(*taken);
    lastInjectedDraft = *taken;
  }
  env_.state.setPendingChatDraft(std::nullopt);
}

void ComposerModel::acceptExternalAttachments() {
  const QList<MessageImage> incoming = env_.state.pendingChatAttachments();
  if (incoming.isEmpty()) return;
  env_.state.setPendingChatAttachments({});
  setPendingAttachments(
      ComposerRules::mergeExternal(pendingAttachments(), attachmentsFromImages(incoming)));
  log(kPanelTag, QStringLiteral("收下外部附件 ") + QString::number(incoming.size()) +
                     QStringLiteral(" 件，当前待发 ") +
                     QString::number(pendingAttachments().size()) + QStringLiteral(" 件"));
}

void ComposerModel::onOfficeSendRecovered(const QString& sessionId) {
  if (sessionId == env_.engine.currentSessionId()) restoreDraft(sessionId);
}

void ComposerModel::resetForIdentityChange() {
  // No owner: the session change the reset causes stashes nothing.
  draftOwnerSessionId.reset();
  setInputText(QString());
  setPendingAttachments({});
  mentionedFiles.clear();
  personaDocRefs.clear();
  resetSkillParamValues();
  dismissAssistUndo();
  lastInjectedDraft.clear();
  stashedAttachments_.clear();
  Q_EMIT sessionSwitched();
}

void ComposerModel::consumeSlashQuery(const QString& query) {
  setInputText(ComposerRules::consumeSlashQuery(inputText(), query));
}

// ---- Attachments -------------------------------------------------------------------------

OwnerStamp ComposerModel::attachmentOwner() const {
  return env_.config.ownerStamp(env_.engine.currentSessionId());
}

bool ComposerModel::ownsAttachmentWork(const OwnerStamp& owner) const {
  return env_.config.ownsWork(owner, env_.engine.currentSessionId());
}

void ComposerModel::addPastedImage(const QImage& image) {
  runInBackground(
      BackgroundPool::ui, this,
      [image]() -> std::optional<MessageAttachment> {
        const std::optional<QByteArray> png = AttachmentIntake::pngData(image);
        if (!png) return std::nullopt;
        return MessageAttachment::make({.data = *png, .mimeType = QStringLiteral("image/png")});
      },
      [this, owner = attachmentOwner()](std::optional<MessageAttachment> made) {
        if (made && ownsAttachmentWork(owner)) appendAttachment(*made);
      });
}

void ComposerModel::addPastedImageFile(const QString& path,
                                       std::function<void(const MessageAttachment&)> onAdded) {
  runInBackground(
      BackgroundPool::ui, this,
      [path]() -> std::optional<MessageAttachment> {
        const AttachmentIntake::FileRead read = AttachmentIntake::readAttachmentFile(path);
        if (read.kind != AttachmentIntake::FileRead::Kind::read) return std::nullopt;
        const std::optional<QByteArray> png =
            AttachmentIntake::pngData(QImage::fromData(read.bytes));
        if (!png) return std::nullopt;
        return MessageAttachment::make({.data = *png, .mimeType = QStringLiteral("image/png")});
      },
      [this, owner = attachmentOwner(),
       onAdded = std::move(onAdded)](std::optional<MessageAttachment> made) {
        if (!made || !ownsAttachmentWork(owner)) return;
        appendAttachment(*made);
        if (onAdded) onAdded(*made);
      });
}

void ComposerModel::addHistoryImage(const QByteArray& bytes, const QString& mimeType,
                                    const std::optional<QString>& slotKey,
                                    const OwnerStamp& owner) {
  if (!ownsAttachmentWork(owner)) return;
  MessageAttachment::makeInBackground({.data = bytes, .mimeType = mimeType}, this,
                                      [this, slotKey, owner](MessageAttachment made) {
                                        if (!ownsAttachmentWork(owner)) return;
                                        appendAttachment(made);
                                        if (slotKey) bindSlotImage(*slotKey, made.image.id);
                                      });
}

void ComposerModel::addFile(const QString& path,
                            std::function<void(const MessageAttachment&)> onAdded) {
  if (const std::optional<QString> tooLarge = AttachmentIntake::checkVideoFile(path)) {
    log(kVideoTag,
        QStringLiteral("🛑 视频超限未附加 name=") + LoggedText::path(path) +
            QStringLiteral(" size=") + QString::number(QFileInfo(path).size()),
        true);
    env_.state.showBubble(*tooLarge, BubbleColor::warning, 5);
    return;
  }
  struct Loaded {
    AttachmentIntake::FileRead read;
    std::optional<MessageAttachment> attachment;
  };
  runInBackground(
      BackgroundPool::ui, this,
      [path]() {
        Loaded loaded{AttachmentIntake::readAttachmentFile(path), std::nullopt};
        if (loaded.read.kind != AttachmentIntake::FileRead::Kind::read) return loaded;
        const QString mimeType = AttachmentIntake::mimeTypeForFile(path);
        loaded.attachment = MessageAttachment::make({.data = loaded.read.bytes,
                                                     .mimeType = mimeType,
                                                     .fileName = QFileInfo(path).fileName()});
        loaded.read.bytes.clear();
        return loaded;
      },
      [this, path, owner = attachmentOwner(), onAdded = std::move(onAdded)](Loaded loaded) {
        // Started for another user, tenant or session: neither the file nor its refusal is
        // this composer's any more (nor is a copy into this session's folder).
        if (!ownsAttachmentWork(owner)) return;
        if (loaded.read.kind == AttachmentIntake::FileRead::Kind::tooLarge) {
          env_.state.showBubble(loaded.read.message, BubbleColor::warning, 5);
          return;
        }
        if (!loaded.attachment) return;
        MessageAttachment attachment = *loaded.attachment;
        const QString attached =
            env_.conversations.copyIntoSessionFolder(path, effectiveSessionFolder());
        if (!attachment.image.mimeType.startsWith(QLatin1String("image/")))
          attachment.image.localPath = attached;
        if (attached != path) attachment.image.fileName = QFileInfo(attached).fileName();
        appendAttachment(attachment);
        if (onAdded) onAdded(attachment);
      });
}

void ComposerModel::removeAttachment(const QString& attachmentId) {
  Attachments kept = pendingAttachments();
  kept.removeIf([&](const MessageAttachment& a) { return a.image.id == attachmentId; });
  setPendingAttachments(kept);
  for (auto it = panelFileAttachmentIds.begin(); it != panelFileAttachmentIds.end();) {
    if (it.value() == attachmentId) {
      skillParamValues.insert(it.key(), {});
      it = panelFileAttachmentIds.erase(it);
    } else {
      ++it;
    }
  }
}

void ComposerModel::bindSlotImage(const QString& slotKey, const QString& attachmentId) {
  for (auto it = skillSlotImageIds.begin(); it != skillSlotImageIds.end();) {
    if (it.value() == attachmentId && it.key() != slotKey)
      it = skillSlotImageIds.erase(it);
    else
      ++it;
  }
  skillSlotImageIds.insert(slotKey, attachmentId);
}

void ComposerModel::appendAttachment(const MessageAttachment& attachment) {
  Attachments list = pendingAttachments();
  list.append(attachment);
  setPendingAttachments(list);
}

// ---- Helpers -----------------------------------------------------------------------------

std::optional<QString> ComposerModel::effectiveSessionFolder() const {
  const std::optional<QString> current = env_.engine.currentSessionId();
  if (!current) return std::nullopt;
  for (const Conversation& conversation : env_.conversations.conversations()) {
    if (conversation.id == *current) return env_.conversations.folderOf(conversation);
  }
  return std::nullopt;
}

void ComposerModel::pickGreeting() {
  const QStringList& all = ComposerRules::greetings();
  setPlaceholderGreeting(all.at(QRandomGenerator::system()->bounded(int(all.size()))));
}

QString ComposerModel::officeRecoveryKey(const QString& sessionId) const {
  const QString scope =
      env_.officeAccountScope ? env_.officeAccountScope() : QStringLiteral("local\nlocal");
  const QByteArray json =
      QJsonDocument(QJsonArray{scope, sessionId}).toJson(QJsonDocument::Compact);
  return sha256Hex(QCryptographicHash::hash(json, QCryptographicHash::Sha256));
}

ComposerModel::Attachments ComposerModel::attachmentsFromImages(const QList<MessageImage>& images) {
  Attachments attachments;
  for (const MessageImage& image : images) {
    if (const auto kept = stashedAttachments_.constFind(image.id);
        kept != stashedAttachments_.cend()) {
      attachments.append(*kept);
      stashedAttachments_.erase(kept);
      continue;
    }
    MessageAttachment attachment;
    attachment.image = image;
    attachment.assetRef = image.assetRef;
    if (image.mimeType.startsWith(QLatin1String("image/"))) {
      QImage preview = ImageDecode::decodeFitting(image.data, ImageDecode::previewEdge);
      if (!preview.isNull()) attachment.preview = std::move(preview);
    }
    attachments.append(attachment);
  }
  return attachments;
}

QList<MessageImage> ComposerModel::imagesOf(const Attachments& attachments) {
  QList<MessageImage> images;
  for (const MessageAttachment& attachment : attachments) images.append(attachment.image);
  return images;
}

void ComposerModel::log(const QString& tag, const QString& message, bool warn) const {
  AppLogger::shared().log(tag, message, warn ? AppLogger::Level::warn : AppLogger::Level::info);
}
