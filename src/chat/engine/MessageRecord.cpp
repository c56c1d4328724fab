#include "chat/engine/MessageRecord.h"

#include "chat/engine/ChatEngineTimings.h"
#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 cacheReferenceEpochSeconds = 978'307'200;
}  // namespace

std::optional<MessageRecord> MessageRecord::fromJson(const QJsonObject& json) {
  std::optional<QString> id = JsonRead::string(json, QStringLiteral("id"));
  std::optional<QString> role = JsonRead::string(json, QStringLiteral("role"));
  std::optional<QString> text = JsonRead::string(json, QStringLiteral("text"));
  const std::optional<double> timestamp = JsonRead::number(json, QStringLiteral("timestamp"));
  if (!id || !role || !text || !timestamp) return std::nullopt;
  MessageRecord record{.id = std::move(*id),
                       .role = std::move(*role),
                       .text = std::move(*text),
                       .timestamp = *timestamp,
                       .attachments = std::nullopt};
  if (const auto refs = JsonRead::array(json, QStringLiteral("attachments"))) {
    QList<AttachmentRef> attachments;
    for (const QJsonValue& value : *refs) {
      if (auto ref = AttachmentRef::fromJson(value.toObject())) attachments.append(std::move(*ref));
    }
    record.attachments = std::move(attachments);
  }
  record.blocks = JsonRead::array(json, QStringLiteral("blocks"));
  record.elapsedSeconds = JsonRead::number(json, QStringLiteral("elapsedSeconds"));
  record.model = JsonRead::string(json, QStringLiteral("model"));
  record.serverMsgId = JsonRead::string(json, QStringLiteral("serverMsgId"));
  record.stopped = JsonRead::boolean(json, QStringLiteral("stopped")).value_or(false);
  record.failure = JsonRead::string(json, QStringLiteral("failure"));
  record.truncated = JsonRead::boolean(json, QStringLiteral("truncated")).value_or(false);
  // A count out of the engine's range is none: a damaged file must not fold the history.
  const qint64 resends = JsonRead::integer(json, QStringLiteral("resends")).value_or(0);
  record.resends = resends > 0 && resends <= ChatEngineTimings::streamMaxRetries ? int(resends) : 0;
  return record;
}

QJsonObject MessageRecord::toJson() const {
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("role"), role},
                   {QStringLiteral("text"), text},
                   {QStringLiteral("timestamp"), timestamp}};
  if (attachments) {
    QJsonArray refs;
    for (const AttachmentRef& ref : *attachments) refs.append(ref.toJson());
    json.insert(QStringLiteral("attachments"), refs);
  }
  if (blocks) json.insert(QStringLiteral("blocks"), *blocks);
  if (elapsedSeconds) json.insert(QStringLiteral("elapsedSeconds"), *elapsedSeconds);
  if (model) json.insert(QStringLiteral("model"), *model);
  if (serverMsgId) json.insert(QStringLiteral("serverMsgId"), *serverMsgId);
  if (stopped) json.insert(QStringLiteral("stopped"), true);
  if (failure) json.insert(QStringLiteral("failure"), *failure);
  if (truncated) json.insert(QStringLiteral("truncated"), true);
  if (resends > 0) json.insert(QStringLiteral("resends"), resends);
  return json;
}

std::optional<QList<MessageRecord>> MessageRecord::listFromJson(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  const QJsonArray array = document.array();
  QList<MessageRecord> records;
  records.reserve(array.size());
  for (const QJsonValue& value : array) {
    if (!value.isObject()) return std::nullopt;
    std::optional<MessageRecord> record = fromJson(value.toObject());
    if (!record) return std::nullopt;
    records.append(std::move(*record));
  }
  return records;
}

QByteArray MessageRecord::listToJson(const QList<MessageRecord>& records) {
  // Record by record into one buffer: a single QJsonArray of a long session copies its growing
  // storage over and over, which made writing 5,000 messages several times slower.
  QByteArray json;
  json.reserve(records.size() * 256 + 2);
  json.append('[');
  for (const MessageRecord& record : records) {
    if (json.size() > 1) json.append(',');
    json.append(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
  }
  json.append(']');
  return json;
}

double MessageRecord::referenceSeconds(const QDateTime& time) {
  return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 - cacheReferenceEpochSeconds;
}

QDateTime MessageRecord::fromReferenceSeconds(double seconds) {
  // A damaged number (not finite, or far beyond any date) reads as the reference date.
  const double msecs = (seconds + cacheReferenceEpochSeconds) * 1000.0;
  const bool usable = std::isfinite(msecs) && std::abs(msecs) < 1e15;
  return QDateTime::fromMSecsSinceEpoch(
      usable ? qRound64(msecs) : cacheReferenceEpochSeconds * 1000, Qt::UTC);
}
