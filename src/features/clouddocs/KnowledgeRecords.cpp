#include "features/clouddocs/KnowledgeRecords.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QUuid>

namespace {

// A required text: present and a string.
bool requiredText(const QJsonObject& object, const QString& key, QString& into) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return false;
  into = value.toString();
  return true;
}

// An optional key: missing or null is absent; another type makes the record unreadable.
template <typename T, typename Read>
bool optionalField(const QJsonObject& object, const QString& key, std::optional<T>& into,
                   Read read) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return true;
  into = read(value);
  return into.has_value();
}

std::optional<QString> textOf(const QJsonValue& value) {
  return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

}  // namespace

QString KnowledgeSourceChunk::id() const {
  return docId + u'_' + QString::number(chunkIndex);
}

std::optional<KnowledgeSourceChunk> KnowledgeSourceChunk::fromJSON(const QJsonObject& object) {
  KnowledgeSourceChunk chunk;
  const std::optional<qint64> index = JsonRead::integer(object, QStringLiteral("chunk_index"));
  if (!requiredText(object, QStringLiteral("doc_id"), chunk.docId) ||
      !requiredText(object, QStringLiteral("doc_title"), chunk.docTitle) ||
      !requiredText(object, QStringLiteral("category"), chunk.category) ||
      !requiredText(object, QStringLiteral("content_preview"), chunk.contentPreview) || !index ||
      !optionalField(object, QStringLiteral("feishu_url"), chunk.feishuUrl, textOf))
    return std::nullopt;
  chunk.chunkIndex = *index;
  return chunk;
}

QJsonObject KnowledgeSourceChunk::toJSON() const {
  QJsonObject object{{QStringLiteral("doc_id"), docId},
                     {QStringLiteral("doc_title"), docTitle},
                     {QStringLiteral("category"), category},
                     {QStringLiteral("chunk_index"), chunkIndex},
                     {QStringLiteral("content_preview"), contentPreview}};
  if (feishuUrl) object.insert(QStringLiteral("feishu_url"), *feishuUrl);
  return object;
}

std::optional<KnowledgeMessage> KnowledgeMessage::fromJSON(const QJsonObject& object) {
  KnowledgeMessage message;
  if (!requiredText(object, QStringLiteral("id"), message.id) ||
      !requiredText(object, QStringLiteral("role"), message.role) ||
      !requiredText(object, QStringLiteral("content"), message.content))
    return std::nullopt;
  const auto chunks = [](const QJsonValue& value) -> std::optional<QList<KnowledgeSourceChunk>> {
    if (!value.isArray()) return std::nullopt;
    QList<KnowledgeSourceChunk> list;
    for (const QJsonValue& element : value.toArray()) {
      if (!element.isObject()) return std::nullopt;
      std::optional<KnowledgeSourceChunk> chunk =
          KnowledgeSourceChunk::fromJSON(element.toObject());
      if (!chunk) return std::nullopt;
      list.append(*chunk);
    }
    return list;
  };
  const auto integer = [](const QJsonValue& value) { return JsonRead::integer(value); };
  if (!optionalField(object, QStringLiteral("source_chunks"), message.sourceChunks, chunks) ||
      !optionalField(object, QStringLiteral("retrieval_hit"), message.retrievalHit, integer) ||
      !optionalField(object, QStringLiteral("cursor"), message.cursor, textOf))
    return std::nullopt;
  return message;
}

QJsonObject KnowledgeMessage::toJSON() const {
  QJsonObject object{{QStringLiteral("id"), id},
                     {QStringLiteral("role"), role},
                     {QStringLiteral("content"), content}};
  if (sourceChunks) {
    QJsonArray chunks;
    for (const KnowledgeSourceChunk& chunk : *sourceChunks) chunks.append(chunk.toJSON());
    object.insert(QStringLiteral("source_chunks"), chunks);
  }
  if (retrievalHit) object.insert(QStringLiteral("retrieval_hit"), *retrievalHit);
  if (cursor) object.insert(QStringLiteral("cursor"), *cursor);
  return object;
}

KnowledgeMessage KnowledgeMessage::local(const QString& role, const QString& content) {
  KnowledgeMessage message;
  message.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  message.role = role;
  message.content = content;
  return message;
}
