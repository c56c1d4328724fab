#include "chat/engine/ChatTurnBody.h"

#include "chat/engine/ChatTurnPromptTexts.h"
#include "core/JsonRead.h"

#include <QFileInfo>
#include <QStringList>

namespace Texts = ChatTurnPromptTexts;

namespace {

QString turnBodyNonEmpty(const std::optional<QString>& value) {
  return value.value_or(QString());
}

QJsonValue turnContent(const ChatTurnInput& input) {
  const QList<MessageAttachment> inlined = ChatTurnBody::splitAssetRefs(input.attachments).first;
  if (inlined.isEmpty()) return input.text;
  QJsonArray blocks;
  if (!input.text.isEmpty()) {
    blocks.append(QJsonObject{{"type", "text"}, {"text", input.text}});
  }
  for (const MessageAttachment& attachment : inlined) {
    const auto url = input.uploadedURLs.constFind(attachment.image.id);
    blocks.append(ChatTurnBody::inlineAttachmentBlock(
        attachment, url == input.uploadedURLs.cend() ? std::nullopt : std::optional(*url)));
  }
  return blocks;
}

}  // namespace

std::pair<QList<MessageAttachment>, QJsonArray> ChatTurnBody::splitAssetRefs(
    const QList<MessageAttachment>& attachments) {
  QList<MessageAttachment> inlined;
  QJsonArray refs;
  for (const MessageAttachment& attachment : attachments) {
    if (attachment.assetRef) {
      refs.append(
          QJsonObject{{"kind", attachment.assetRef->kind}, {"refId", attachment.assetRef->refId}});
    } else {
      inlined.append(attachment);
    }
  }
  return {inlined, refs};
}

QJsonObject ChatTurnBody::inlineAttachmentBlock(const MessageAttachment& attachment,
                                                const std::optional<QString>& uploadedURL) {
  const MessageImage& image = attachment.image;
  QJsonObject source{{"media_type", image.mimeType}};
  if (uploadedURL && !uploadedURL->isEmpty()) {
    source.insert("type", "url");
    source.insert("url", *uploadedURL);
    source.insert("size", qint64(image.data.size()));
  } else {
    source.insert("type", "base64");
    source.insert("data", QString::fromLatin1(image.data.toBase64()));
  }
  const QString fileName = turnBodyNonEmpty(image.fileName);
  if (!fileName.isEmpty()) source.insert("file_name", fileName);
  const QString localPath = turnBodyNonEmpty(image.localPath);
  if (!localPath.isEmpty()) source.insert("local_path", localPath);

  if (image.mimeType.startsWith(QLatin1String("image/"))) {
    return QJsonObject{{"type", "image"}, {"source", source}};
  }
  QJsonObject block{{"type", "document"}, {"source", source}};
  if (!fileName.isEmpty()) block.insert("title", fileName);
  return block;
}

QJsonArray ChatTurnBody::messageList(const ChatTurnInput& input) {
  const QString userId = input.msgId + QStringLiteral("-user");
  QJsonArray list;
  for (const ChatMessage& message : input.history) {
    if (message.isStreaming || message.id == input.msgId || message.id == userId) continue;
    const bool attachmentOnly = !message.images.isEmpty() && message.text.isEmpty();
    list.append(
        QJsonObject{{"role", message.role == ChatMessage::Role::user ? "user" : "assistant"},
                    {"content", attachmentOnly ? Texts::attachmentOnlyMessage : message.text}});
  }
  list.append(QJsonObject{{"role", "user"}, {"content", turnContent(input)}});
  return list;
}

std::optional<QString> ChatTurnBody::identitySection(const std::optional<QString>& userName,
                                                     const std::optional<QString>& userUnionId) {
  if (!userUnionId || userUnionId->isEmpty()) return std::nullopt;
  return Texts::identityHeading + turnBodyNonEmpty(userName) + Texts::identityUnionId +
         *userUnionId + Texts::identityNote;
}

QString ChatTurnBody::pageToolLine(const QJsonObject& tool) {
  return Texts::pageToolBullet +
         JsonRead::string(tool, QStringLiteral("name")).value_or(Texts::pageToolUnnamed) +
         Texts::pageToolSeparator +
         JsonRead::string(tool, QStringLiteral("description")).value_or(QString());
}

QString ChatTurnBody::pageSection(const ChatTurnPage& page, ChatTurnInput::Agent agent) {
  const QString name =
      JsonRead::string(page.config, QStringLiteral("title")).value_or(page.hintPageName);
  QStringList tools;
  const std::optional<QJsonArray> entries = JsonRead::array(page.config, QStringLiteral("tools"));
  for (const QJsonValue& entry : entries.value_or(QJsonArray())) {
    if (entry.isObject()) tools.append(pageToolLine(entry.toObject()));
  }
  const bool local = agent == ChatTurnInput::Agent::local;
  const QString gap = local ? QStringLiteral("\n\n") : QStringLiteral("\n");
  QString section = Texts::pageHeading + gap + Texts::pageName + name + Texts::pageIdOpen +
                    page.pageId + Texts::pageIdClose + gap + Texts::pageToolsOpen +
                    QString::number(tools.size()) + Texts::pageToolsClose + tools.join(u'\n');
  if (local) section += Texts::pageLocalHint;
  return section;
}

QString ChatTurnBody::folderSection(const QString& folderPath,
                                    const std::optional<QString>& folderContext) {
  if (folderContext) {
    return Texts::folderIndexedHeading + folderPath + Texts::folderIndexedGuide + *folderContext;
  }
  return Texts::folderPlainHeading + folderPath + Texts::folderPlainGuide;
}

QString ChatTurnBody::excelSection(const QString& excelFilePath) {
  return Texts::excelHeading + QFileInfo(excelFilePath).fileName() + Texts::excelPath +
         excelFilePath + Texts::excelGuide;
}

std::optional<QString> ChatTurnBody::extraContext(const ChatTurnInput& input) {
  const bool local = input.agent == ChatTurnInput::Agent::local;
  QStringList sections;
  if (input.officeContext) sections.append(*input.officeContext);
  if (const std::optional<QString> identity = identitySection(input.userName, input.userUnionId))
    sections.append(*identity);
  if (!input.memory.isEmpty()) sections.append(input.memory);
  if (local && input.folderPath && !input.folderPath->isEmpty())
    sections.append(folderSection(*input.folderPath, input.folderContext));
  if (local && input.excelFilePath && !input.excelFilePath->isEmpty())
    sections.append(excelSection(*input.excelFilePath));
  if (input.page) sections.append(pageSection(*input.page, input.agent));
  if (sections.isEmpty()) return std::nullopt;
  return sections.join(QStringLiteral("\n\n"));
}

QJsonObject ChatTurnBody::build(const ChatTurnInput& input) {
  const bool local = input.agent == ChatTurnInput::Agent::local;
  QJsonObject body{{"messages", messageList(input)}, {"client_caps", input.clientCaps}};
  if (local) {
    body.insert("max_tokens", localMaxTokens);
    body.insert("business_module", input.businessModule);
    if (input.sessionId) body.insert("session_id", *input.sessionId);
  } else {
    body.insert("session_id", input.sessionId.value_or(QString()));
  }
  const QJsonArray refs = splitAssetRefs(input.attachments).second;
  if (!refs.isEmpty()) body.insert("asset_refs", refs);
  if (input.voiceMode) body.insert("voice_mode", true);
  if (input.cloudPCAllowed) body.insert("cloud_pc_allowed", *input.cloudPCAllowed);
  if (input.confirmContinuation) body.insert("confirm_continuation", *input.confirmContinuation);
  if (local && input.page) body.insert("webview_mode", true);

  // A server turn sends the key once any section exists, a local one only when it says
  // something.
  const std::optional<QString> extra = extraContext(input);
  if (extra && !(local && extra->isEmpty())) body.insert("extra_context", *extra);
  if (input.stableContext && !input.stableContext->isEmpty())
    body.insert("stable_context", *input.stableContext);

  if (input.forcedSkillId && !input.forcedSkillId->isEmpty()) {
    body.insert("forced_skill_id", *input.forcedSkillId);
    if (input.forcedSkillArgs && !input.forcedSkillArgs->isEmpty())
      body.insert("forced_skill_args", QJsonObject::fromVariantMap(*input.forcedSkillArgs));
  }
  if (input.personaDocRefs && !input.personaDocRefs->isEmpty()) {
    QJsonArray refsArray;
    for (qint64 ref : *input.personaDocRefs) refsArray.append(ref);
    body.insert("persona_doc_refs", refsArray);
  }
  return body;
}
