#include "features/clouddocs/DocInboxRecords.h"

#include "core/JsonRead.h"

#include <QDateTime>

namespace {

// A text that counts only when it is a non-empty JSON string.
std::optional<QString> presentText(const QJsonObject& object, const QString& key) {
  std::optional<QString> text = JsonRead::string(object, key);
  if (text && text->isEmpty()) return std::nullopt;
  return text;
}

// The fields both mention readers take the same way.
void readCommonFields(const QJsonObject& object, DocMention& mention) {
  mention.docTitle = JsonRead::stringOr(object, QStringLiteral("docTitle"));
  mention.actorName = presentText(object, QStringLiteral("actorName"));
  mention.threadId = presentText(object, QStringLiteral("threadId"));
  mention.blockId = presentText(object, QStringLiteral("blockId"));
  mention.snippet = JsonRead::stringOr(object, QStringLiteral("snippet"));
}

}  // namespace

QString CloudDocAnchor::name() const {
  return kind == Kind::thread ? QStringLiteral("thread") : QStringLiteral("block");
}

QString CloudDocAnchor::logText(const std::optional<CloudDocAnchor>& anchor) {
  return anchor ? anchor->name() + u'=' + anchor->value : QStringLiteral("-");
}

std::optional<CloudDocAnchor> CloudDocAnchor::fromName(const QString& name, const QString& value) {
  if (value.isEmpty()) return std::nullopt;
  if (name == QLatin1String("thread")) return CloudDocAnchor{Kind::thread, value};
  if (name == QLatin1String("block")) return CloudDocAnchor{Kind::block, value};
  return std::nullopt;
}

std::optional<DocMention> DocMention::fromJSON(const QJsonObject& item) {
  DocMention mention;
  const auto mentionId = presentText(item, QStringLiteral("mentionId"));
  const auto docId = presentText(item, QStringLiteral("docId"));
  const auto source = presentText(item, QStringLiteral("source"));
  if (!mentionId || !docId || !source) return std::nullopt;
  mention.mentionId = *mentionId;
  mention.docId = *docId;
  mention.source = *source;
  mention.tenantCode = JsonRead::stringOr(item, QStringLiteral("tenantCode"));
  mention.actorUid = JsonRead::stringOr(item, QStringLiteral("actorUid"));
  readCommonFields(item, mention);
  mention.read = JsonRead::boolean(item, QStringLiteral("read")).value_or(false);
  mention.createdAt = JsonRead::string(item, QStringLiteral("createdAt"));
  return mention;
}

std::optional<DocMention> DocMention::fromPushFrame(const QJsonObject& frame) {
  DocMention mention;
  const auto mentionId = presentText(frame, QStringLiteral("mentionId"));
  const auto docId = presentText(frame, QStringLiteral("docId"));
  const auto source = presentText(frame, QStringLiteral("source"));
  const auto tenant = presentText(frame, QStringLiteral("tenantCode"));
  if (!mentionId || !docId || !source || !tenant) return std::nullopt;
  mention.mentionId = *mentionId;
  mention.docId = *docId;
  mention.source = *source;
  mention.tenantCode = *tenant;
  readCommonFields(frame, mention);
  mention.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  return mention;
}

std::optional<CloudDocAnchor> DocMention::anchor() const {
  if (source == QLatin1String("comment") && threadId)
    return CloudDocAnchor{CloudDocAnchor::Kind::thread, *threadId};
  if (source == QLatin1String("body") && blockId)
    return CloudDocAnchor{CloudDocAnchor::Kind::block, *blockId};
  return std::nullopt;
}

std::optional<SharedDoc> SharedDoc::fromJSON(const QJsonObject& item) {
  const auto docId = presentText(item, QStringLiteral("docId"));
  if (!docId) return std::nullopt;
  SharedDoc doc;
  doc.docId = *docId;
  doc.title = JsonRead::stringOr(item, QStringLiteral("title"));
  doc.ownerUid = JsonRead::stringOr(item, QStringLiteral("ownerUid"));
  doc.ownerName = presentText(item, QStringLiteral("ownerName"));
  doc.updatedAt = JsonRead::string(item, QStringLiteral("updatedAt"));
  doc.read = JsonRead::boolean(item, QStringLiteral("read")).value_or(true);
  return doc;
}

qint64 InboxGenerations::bump(InboxRequestDomain domain) {
  const qint64 next = counters.value(domain, 0) + 1;
  counters.insert(domain, next);
  return next;
}

void InboxGenerations::bumpAll() {
  for (InboxRequestDomain domain : {InboxRequestDomain::mentions, InboxRequestDomain::shared,
                                    InboxRequestDomain::spaces, InboxRequestDomain::spaceDocs})
    bump(domain);
}

bool InboxGenerations::isCurrent(InboxRequestDomain domain, qint64 generation) const {
  return counters.value(domain, 0) == generation;
}
