#include "chat/engine/ContentBlockRecord.h"

#include "chat/engine/ThinkingStepRecord.h"
#include "core/EnumRawText.h"
#include "core/JsonRead.h"

#include <algorithm>

namespace {

constexpr EnumRawText::Table<ContentBlockType, 6> blockTypeTexts = {{
    {ContentBlockType::text, "text"},
    {ContentBlockType::tool, "tool"},
    {ContentBlockType::confirmAction, "confirm_action"},
    {ContentBlockType::thinking, "thinking"},
    {ContentBlockType::fileChange, "file_change"},
    {ContentBlockType::heldChanges, "held_changes"},
}};
using BlockTypeText = EnumRawText::Texts<blockTypeTexts>;

constexpr EnumRawText::Table<ProjectFileChange::Kind, 3> changeKindTexts = {{
    {ProjectFileChange::Kind::added, "added"},
    {ProjectFileChange::Kind::modified, "modified"},
    {ProjectFileChange::Kind::deleted, "deleted"},
}};
using ChangeKindText = EnumRawText::Texts<changeKindTexts>;

QJsonObject confirmToJson(const ConfirmActionData& card) {
  QJsonObject params;
  for (auto it = card.params.cbegin(); it != card.params.cend(); ++it)
    params.insert(it.key(), it.value());
  QJsonObject json{
      {QStringLiteral("handleId"), card.handleId}, {QStringLiteral("message"), card.message},
      {QStringLiteral("service"), card.service},   {QStringLiteral("subcommand"), card.subcommand},
      {QStringLiteral("params"), params},          {QStringLiteral("highRisk"), card.highRisk}};
  if (card.receivedAt.isValid())
    json.insert(QStringLiteral("receivedAt"), double(card.receivedAt.toMSecsSinceEpoch()));
  if (card.ttlSeconds) json.insert(QStringLiteral("ttlSeconds"), double(*card.ttlSeconds));
  if (!card.fingerprint.isEmpty()) json.insert(QStringLiteral("fingerprint"), card.fingerprint);
  return json;
}

std::optional<ConfirmActionData> confirmFromJson(const QJsonObject& json) {
  const QString handle = JsonRead::stringOr(json, QStringLiteral("handleId"));
  if (handle.isEmpty()) return std::nullopt;
  ConfirmActionData card;
  card.handleId = handle;
  card.message = JsonRead::stringOr(json, QStringLiteral("message"));
  card.service = JsonRead::stringOr(json, QStringLiteral("service"));
  card.subcommand = JsonRead::stringOr(json, QStringLiteral("subcommand"));
  const QJsonObject params =
      JsonRead::object(json, QStringLiteral("params")).value_or(QJsonObject());
  for (auto it = params.begin(); it != params.end(); ++it)
    if (it.value().isString()) card.params.insert(it.key(), it.value().toString());
  card.ttlSeconds = JsonRead::integer(json, QStringLiteral("ttlSeconds"));
  card.highRisk = JsonRead::boolean(json, QStringLiteral("highRisk")).value_or(false);
  if (const std::optional<qint64> received = JsonRead::integer(json, QStringLiteral("receivedAt")))
    card.receivedAt = QDateTime::fromMSecsSinceEpoch(*received, Qt::UTC);
  card.fingerprint = JsonRead::stringOr(json, QStringLiteral("fingerprint"));
  return card;
}

QJsonObject fileChangeToJson(const FileChangeData& change) {
  QJsonArray changes;
  for (const ProjectFileChange& file : change.changes)
    changes.append(QJsonObject{{QStringLiteral("id"), file.id},
                               {QStringLiteral("relPath"), file.relPath},
                               {QStringLiteral("kind"), ChangeKindText::raw(file.kind)}});
  return {{QStringLiteral("snapshotId"), change.handle.id},
          {QStringLiteral("folderPath"), change.handle.folderPath},
          {QStringLiteral("snapshotDir"), change.handle.snapshotDir},
          {QStringLiteral("cloned"), change.handle.cloned},
          {QStringLiteral("changes"), changes}};
}

std::optional<FileChangeData> fileChangeFromJson(const QJsonObject& json) {
  FileChangeData change;
  change.handle.id = JsonRead::stringOr(json, QStringLiteral("snapshotId"));
  change.handle.folderPath = JsonRead::stringOr(json, QStringLiteral("folderPath"));
  change.handle.snapshotDir = JsonRead::stringOr(json, QStringLiteral("snapshotDir"));
  change.handle.cloned = JsonRead::boolean(json, QStringLiteral("cloned")).value_or(false);
  for (const QJsonObject& file :
       JsonRead::objectList(json.value(QStringLiteral("changes"))).value_or(QList<QJsonObject>())) {
    const std::optional<ProjectFileChange::Kind> kind =
        ChangeKindText::fromRaw(JsonRead::stringOr(file, QStringLiteral("kind")));
    const QString relPath = JsonRead::stringOr(file, QStringLiteral("relPath"));
    if (!kind || relPath.isEmpty()) continue;
    change.changes.append(
        {.id = JsonRead::stringOr(file, QStringLiteral("id")), .relPath = relPath, .kind = *kind});
  }
  if (change.handle.id.isEmpty() || change.changes.isEmpty()) return std::nullopt;
  return change;
}

// A text block's place in its message's text: [from, length] in UTF-16 code units.
const QString textAtKey = QStringLiteral("textAt");

// The stretch of `messageText` a text block's place names; none when the place is damaged or
// lies outside the text.
std::optional<QString> textAt(const QJsonValue& place, const QString& messageText) {
  const QJsonArray span = place.toArray();
  if (span.size() != 2) return std::nullopt;
  const std::optional<qint64> from = JsonRead::integer(span.at(0));
  const std::optional<qint64> length = JsonRead::integer(span.at(1));
  if (!from || !length || *from < 0 || *length <= 0 || *from > messageText.size() ||
      *length > messageText.size() - *from)
    return std::nullopt;
  return messageText.sliced(*from, *length);
}

}  // namespace

QJsonObject ContentBlockRecord::toJson(const ContentBlock& block) {
  QJsonObject json{{QStringLiteral("id"), block.id},
                   {QStringLiteral("type"), BlockTypeText::raw(block.type)}};
  if (!block.text.isEmpty()) json.insert(QStringLiteral("text"), block.text);
  if (block.toolStep)
    json.insert(QStringLiteral("toolStep"), ThinkingStepRecord::fromStep(*block.toolStep).toJson());
  if (block.confirmAction)
    json.insert(QStringLiteral("confirmAction"), confirmToJson(*block.confirmAction));
  if (block.fileChange)
    json.insert(QStringLiteral("fileChange"), fileChangeToJson(*block.fileChange));
  if (block.heldChanges) json.insert(QStringLiteral("heldChanges"), block.heldChanges->toJson());
  if (!block.cardSessionId.isEmpty())
    json.insert(QStringLiteral("cardSessionId"), block.cardSessionId);
  if (!block.cardMessageId.isEmpty())
    json.insert(QStringLiteral("cardMessageId"), block.cardMessageId);
  if (block.cardFromHistory) json.insert(QStringLiteral("cardFromHistory"), true);
  return json;
}

std::optional<ContentBlock> ContentBlockRecord::fromJson(const QJsonObject& json) {
  const std::optional<ContentBlockType> type =
      BlockTypeText::fromRaw(JsonRead::stringOr(json, QStringLiteral("type")));
  const QString id = JsonRead::stringOr(json, QStringLiteral("id"));
  if (!type || id.isEmpty()) return std::nullopt;
  ContentBlock block{
      .id = id, .type = *type, .text = JsonRead::stringOr(json, QStringLiteral("text"))};
  block.cardSessionId = JsonRead::stringOr(json, QStringLiteral("cardSessionId"));
  block.cardMessageId = JsonRead::stringOr(json, QStringLiteral("cardMessageId"));
  // Earlier builds named a history card's block after its message, and kept no flag.
  block.cardFromHistory =
      JsonRead::boolean(json, QStringLiteral("cardFromHistory"))
          .value_or(!block.cardMessageId.isEmpty() &&
                    block.id.startsWith(block.cardMessageId + QStringLiteral("#confirm-")));
  switch (*type) {
    case ContentBlockType::text:
    case ContentBlockType::thinking:
      return block;
    case ContentBlockType::tool: {
      const std::optional<QJsonObject> step = JsonRead::object(json, QStringLiteral("toolStep"));
      const std::optional<ThinkingStepRecord> record =
          step ? ThinkingStepRecord::fromJson(*step) : std::nullopt;
      block.toolStep = record ? ThinkingStep::fromRecord(*record) : std::nullopt;
      if (!block.toolStep) return std::nullopt;
      // A finished reply's step keeps its id: its row in the reply is known by it.
      if (!record->id.isEmpty()) block.toolStep->id = record->id;
      return block;
    }
    case ContentBlockType::confirmAction: {
      const std::optional<QJsonObject> card =
          JsonRead::object(json, QStringLiteral("confirmAction"));
      block.confirmAction = card ? confirmFromJson(*card) : std::nullopt;
      if (!block.confirmAction) return std::nullopt;
      return block;
    }
    case ContentBlockType::fileChange: {
      const std::optional<QJsonObject> change =
          JsonRead::object(json, QStringLiteral("fileChange"));
      block.fileChange = change ? fileChangeFromJson(*change) : std::nullopt;
      if (!block.fileChange) return std::nullopt;
      return block;
    }
    case ContentBlockType::heldChanges:
      block.heldChanges = HeldChangesData::fromJson(json.value(QStringLiteral("heldChanges")));
      if (!block.heldChanges) return std::nullopt;
      return block;
  }
  return std::nullopt;
}

QJsonArray ContentBlockRecord::listToJson(const QList<ContentBlock>& blocks,
                                          const QString& messageText) {
  QJsonArray array;
  qsizetype from = 0;  // where the next text block would start in the message's text
  for (const ContentBlock& block : blocks) {
    const qsizetype length = block.text.size();
    const bool shared = block.type == ContentBlockType::text && length > 0 &&
                        QStringView(messageText).sliced(from).startsWith(block.text);
    if (!shared) {
      array.append(toJson(block));
      continue;
    }
    ContentBlock placed = block;
    placed.text.clear();
    QJsonObject json = toJson(placed);
    json.insert(textAtKey, QJsonArray{double(from), double(length)});
    array.append(json);
    from += length;
  }
  return array;
}

QList<ContentBlock> ContentBlockRecord::listFromJson(const QJsonArray& array,
                                                     const QString& messageText) {
  QList<ContentBlock> blocks;
  blocks.reserve(array.size());
  for (const QJsonValue& value : array) {
    const QJsonObject json = value.toObject();
    std::optional<ContentBlock> block = fromJson(json);
    if (!block) continue;
    if (json.contains(textAtKey)) {
      const std::optional<QString> text = textAt(json.value(textAtKey), messageText);
      if (!text || block->type != ContentBlockType::text) continue;
      block->text = *text;
    }
    blocks.append(std::move(*block));
  }
  return blocks;
}
