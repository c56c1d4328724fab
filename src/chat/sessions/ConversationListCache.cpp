#include "chat/sessions/ConversationListCache.h"

#include "chat/sessions/SafeFileName.h"
#include "core/Background.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

ConversationListCache::ConversationListCache(QString supportFolder)
    : supportFolder_(std::move(supportFolder)), writer_(std::make_unique<SerialQueue>()) {
  // One writer keeps the writes in order: the newest list is the one that stays.
}

ConversationListCache::~ConversationListCache() {
  writer_->waitForIdle();
}

std::optional<QString> ConversationListCache::fileFor(const std::optional<QString>& unionId) const {
  if (!unionId || supportFolder_.isEmpty()) return std::nullopt;
  const QString folder = QDir(supportFolder_).filePath(QStringLiteral("conversations"));
  QDir().mkpath(folder);
  return QDir(folder).filePath(SafeFileName::fromId(*unionId) + QStringLiteral("_index.json"));
}

std::optional<Conversations> ConversationListCache::load(
    const std::optional<QString>& unionId) const {
  const std::optional<QString> path = fileFor(unionId);
  if (!path) return std::nullopt;
  // A list saved a moment ago may still be in the writer's queue: reading the file before it is
  // written would bring the older list back.
  writer_->waitForIdle();
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode(file.readAll());
}

void ConversationListCache::save(const std::optional<QString>& unionId,
                                 const Conversations& list) const {
  const std::optional<QString> path = fileFor(unionId);
  if (!path) return;
  // Encoded here: a copy of the list would share its storage with the caller's, which the caller
  // then changes in place once the writer has let go of it, unordered with the writer's reads.
  writer_->run([path = *path, bytes = encode(list)] {
    // The cache is rebuilt from the service at will, so it is not flushed to disk on every change.
    writeFileAtomically(path, bytes, std::nullopt, false);
  });
}

void ConversationListCache::remove(const std::optional<QString>& unionId) const {
  writer_->dropQueued();
  writer_->waitForIdle();
  if (const std::optional<QString> path = fileFor(unionId)) QFile::remove(*path);
}

void ConversationListCache::waitForWrites() const {
  writer_->waitForIdle();
}

QByteArray ConversationListCache::encode(const Conversations& list) {
  QJsonArray array;
  for (const Conversation& record : list) array.append(record.toCacheJson());
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<Conversations> ConversationListCache::decode(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isArray()) return std::nullopt;
  const QJsonArray array = document.array();
  Conversations list;
  list.reserve(array.size());
  for (const QJsonValue& element : array) {
    if (!element.isObject()) return std::nullopt;
    std::optional<Conversation> record = Conversation::fromCacheJson(element.toObject());
    if (!record) return std::nullopt;
    list.append(std::move(*record));
  }
  return list;
}
