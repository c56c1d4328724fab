#include "chat/engine/SessionCacheStore.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ContentBlockRecord.h"
#include "chat/engine/ThinkingStepsFile.h"
#include "core/Sha256.h"
#include "platform/AtomicFile.h"
#include "platform/WriteFailure.h"
#include "state/MessageImage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

constexpr qsizetype cacheMaxPlainNameLength = 128;

bool cacheIsPlainFileName(const QString& name) {
  if (name.isEmpty() || name.size() > cacheMaxPlainNameLength || name.startsWith(u'.'))
    return false;
  return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'.' || u == u'_' || u == u'-';
  });
}

// Runs `deliver` on the main thread in a later turn of its loop, unless `guard` is gone by then.
// Posted to the application object, which outlives every context; the guard is read only there.
void cacheDeliverToMain(QPointer<QObject> guard, std::function<void()> deliver) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [guard, deliver = std::move(deliver)] {
        if (guard) deliver();
      },
      Qt::QueuedConnection);
}

using CachedList = std::optional<QList<ChatMessage>>;

// The read of a session's messages file on a read thread, decoded by `decode` (the shown list's
// form or a turn's history), handed to `done` on the main thread while `context` lives.
std::function<void()> cacheListRead(QString path, QString attachmentsFolder,
                                    CachedList (*decode)(const QString&, const QString&),
                                    QObject* context, std::function<void(CachedList)> done) {
  return [path = std::move(path), folder = std::move(attachmentsFolder), decode,
          guard = QPointer<QObject>(context), done = std::move(done)] {
    CachedList list = decode(path, folder);
    cacheDeliverToMain(guard, [done, list = std::move(list)] { done(list); });
  };
}

// Removes the files of a cache folder; the folder stays, failures are skipped.
void cacheRemoveFilesIn(const QString& folder) {
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    dir.remove(name);
}

// Drops the oldest records until the file stays under its cap; the newest is always kept (a
// reply is capped on its own). The rest of the conversation comes from the service's history.
void cacheKeepUnderFileCap(QList<MessageRecord>& records) {
  qsizetype total = 0;
  qsizetype kept = 0;
  for (qsizetype i = records.size() - 1; i >= 0; --i) {
    const qsizetype size =
        QJsonDocument(records.at(i).toJson()).toJson(QJsonDocument::Compact).size() + 1;
    if (kept > 0 && total + size > ChatEngineTimings::sessionCacheFileCap) break;
    total += size;
    ++kept;
  }
  records.remove(0, records.size() - kept);
}

// Writes the files that failed before (all but `replaced`, which a newer list supersedes); the
// ones that fail again stay. On the write worker.
void cacheRetryUnwritten(QHash<QString, QByteArray>& files, const QString& replaced = {}) {
  files.remove(replaced);
  for (auto it = files.begin(); it != files.end();)
    it = writeFileAtomically(it.key(), it.value()) ? files.erase(it) : std::next(it);
}

}  // namespace

// The message files that could not be written, by path (the worker's alone), and who hears of it.
struct SessionCacheStore::Unwritten {
  QHash<QString, QByteArray> files;
  QMutex mutex;
  QPointer<QObject> context;
  std::function<void(const QString&, const QString&)> failed;
};

SessionCacheStore::SessionCacheStore(Folders folders, ReadRunner reads)
    : folders_(std::move(folders)),
      unwritten_(std::make_shared<Unwritten>()),
      readRunner_(std::move(reads)) {
  reads_.setMaxThreadCount(2);
}

// What could not be written is tried once more before the queue's last write is waited for.
SessionCacheStore::~SessionCacheStore() {
  enqueueWrite([unwritten = unwritten_] { cacheRetryUnwritten(unwritten->files); });
}

QString SessionCacheStore::fileNameForId(const QString& id) {
  if (cacheIsPlainFileName(id)) return id;
  return sha256Hex(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256));
}

QString SessionCacheStore::attachmentFileName(const QString& messageId, qsizetype position,
                                              const std::optional<QString>& name) {
  QString shown = name.value_or(QStringLiteral("img"));
  shown.replace(u'/', u'_');
  return fileNameForId(messageId + u'_' + QString::number(position) + u'_' + shown);
}

QString SessionCacheStore::messagesFile(const QString& sessionId) const {
  return folders_.messages + u'/' + fileNameForId(sessionId) + QStringLiteral(".json");
}

QString SessionCacheStore::thinkingStepsFile(const QString& sessionId) const {
  return folders_.thinkingSteps + u'/' + fileNameForId(sessionId) + QStringLiteral(".json");
}

void SessionCacheStore::enqueueWrite(std::function<void()> write) {
  writes_.run([generation = generation_, asked = generation_->load(), write = std::move(write)] {
    if (generation->load() == asked) write();
  });
}

void SessionCacheStore::onWriteFailed(
    QObject* context, std::function<void(const QString& folder, const QString& cause)> failed) {
  const QMutexLocker lock(&unwritten_->mutex);
  unwritten_->context = context;
  unwritten_->failed = std::move(failed);
}

void SessionCacheStore::writeMessages(const QString& sessionId,
                                      const QList<ChatMessage>& messages) {
  enqueueWrite(
      [path = messagesFile(sessionId), folders = folders_, messages, unwritten = unwritten_] {
        cacheRetryUnwritten(unwritten->files, path);
        QDir().mkpath(folders.messages);
        QDir().mkpath(folders.attachments);
        QList<MessageRecord> records;
        records.reserve(messages.size());
        for (const ChatMessage& message : messages)
          records.append(makeMessageRecord(message, folders.attachments));
        QByteArray bytes = MessageRecord::listToJson(records);
        if (bytes.size() > ChatEngineTimings::sessionCacheFileCap) {
          cacheKeepUnderFileCap(records);
          bytes = MessageRecord::listToJson(records);
        }
        if (writeFileAtomically(path, bytes)) return;
        unwritten->files.insert(path, std::move(bytes));
        const WriteFailure failure = WriteFailure::of(folders.messages);
        const QMutexLocker lock(&unwritten->mutex);
        if (!unwritten->context) return;
        cacheDeliverToMain(unwritten->context, [unwritten, failure] {
          std::function<void(const QString&, const QString&)> failed;
          {
            const QMutexLocker lock(&unwritten->mutex);
            failed = unwritten->failed;
          }
          if (failed) failed(failure.folder, failure.cause);
        });
      });
}

void SessionCacheStore::removeMessages(const QString& sessionId) {
  // At once, so that a read asked for next finds nothing, and again after the writes queued
  // before, so that none of them brings the file back.
  QFile::remove(messagesFile(sessionId));
  QFile::remove(thinkingStepsFile(sessionId));
  enqueueWrite([messages = messagesFile(sessionId), steps = thinkingStepsFile(sessionId),
                unwritten = unwritten_] {
    unwritten->files.remove(messages);
    QFile::remove(messages);
    QFile::remove(steps);
  });
}

void SessionCacheStore::writeSteps(const QString& sessionId, const QString& messageId,
                                   const QList<ThinkingStep>& steps) {
  enqueueWrite(
      [path = thinkingStepsFile(sessionId), folder = folders_.thinkingSteps, messageId, steps] {
        QDir().mkpath(folder);
        ThinkingStepsFile file = ThinkingStepsFile::read(path).value_or(ThinkingStepsFile{});
        file.setSteps(messageId, steps);
        file.write(path);
      });
}

void SessionCacheStore::startRead(std::function<void()> read) const {
  if (readRunner_) {
    readRunner_(std::move(read));
  } else {
    reads_.start(std::move(read));
  }
}

void SessionCacheStore::readMessages(
    const QString& sessionId, QObject* context,
    std::function<void(std::optional<QList<ChatMessage>>)> done) const {
  startRead(cacheListRead(messagesFile(sessionId), folders_.attachments, &readMessagesFile,
                          context, std::move(done)));
}

void SessionCacheStore::readSteps(const QString& sessionId, QObject* context,
                                  std::function<void(StepsByMessage)> done) const {
  startRead([path = thinkingStepsFile(sessionId), guard = QPointer<QObject>(context),
             done = std::move(done)] {
    const std::optional<ThinkingStepsFile> file = ThinkingStepsFile::read(path);
    StepsByMessage steps = file ? file->restoredSteps() : StepsByMessage{};
    cacheDeliverToMain(guard, [done, steps = std::move(steps)] { done(steps); });
  });
}

void SessionCacheStore::readHistory(
    const QString& sessionId, QObject* context,
    std::function<void(std::optional<QList<ChatMessage>>)> done) const {
  startRead(cacheListRead(messagesFile(sessionId), folders_.attachments, &readHistoryFile,
                          context, std::move(done)));
}

void SessionCacheStore::dropPendingWrites() {
  ++*generation_;
  enqueueWrite([folders = folders_, unwritten = unwritten_] {
    unwritten->files.clear();
    cacheRemoveFilesIn(folders.messages);
    cacheRemoveFilesIn(folders.thinkingSteps);
    cacheRemoveFilesIn(folders.attachments);
  });
}

bool SessionCacheStore::waitForIdle(int msecs) const {
  return writes_.waitForIdle(msecs) && reads_.waitForDone(msecs);
}

MessageRecord SessionCacheStore::makeMessageRecord(const ChatMessage& message,
                                                   const QString& attachmentsFolder) {
  MessageRecord record{
      .id = message.id,
      .role = message.role == ChatMessage::Role::assistant ? QStringLiteral("assistant")
                                                           : QStringLiteral("user"),
      .text = message.text,
      .timestamp = MessageRecord::referenceSeconds(message.timestamp),
      .attachments = std::nullopt,
      .blocks = message.contentBlocks.isEmpty() ? std::nullopt
                                                : std::optional(ContentBlockRecord::listToJson(
                                                      message.contentBlocks, message.text)),
      .elapsedSeconds = message.elapsedSeconds,
      .model = message.model,
      .serverMsgId = message.serverMsgId,
      .stopped = message.stopped,
      .failure = message.failure,
      .truncated = message.truncated,
      .resends = message.resends,
  };
  if (!message.images.isEmpty()) {
    QList<AttachmentRef> refs;
    refs.reserve(message.images.size());
    for (qsizetype i = 0; i < message.images.size(); ++i)
      refs.append(saveAttachment(i, message.images[i].image, message.id, attachmentsFolder));
    record.attachments = std::move(refs);
  }
  return record;
}

AttachmentRef SessionCacheStore::saveAttachment(qsizetype position, const MessageImage& image,
                                                const QString& messageId,
                                                const QString& attachmentsFolder) {
  const QString file = attachmentFileName(messageId, position, image.fileName);
  const QString path = attachmentsFolder + u'/' + file;
  if (!QFileInfo::exists(path)) writeFileAtomically(path, image.data);
  return AttachmentRef{
      .name = image.fileName,
      .mime = image.mimeType,
      .file = file,
      .ossUrl = image.ossUrl,
      .localPath = image.localPath,
      .size = image.data.isEmpty() ? std::nullopt : std::optional<qint64>(image.data.size()),
  };
}

ChatMessage SessionCacheStore::restoreMessage(const MessageRecord& record,
                                              const QString& attachmentsFolder) {
  const auto role =
      record.role == QLatin1String("user") ? ChatMessage::Role::user : ChatMessage::Role::assistant;
  ChatMessage message = ChatMessage::make(record.id, role, record.text, false);
  message.timestamp = MessageRecord::fromReferenceSeconds(record.timestamp);
  if (record.blocks)
    message.contentBlocks = ContentBlockRecord::listFromJson(*record.blocks, record.text);
  message.elapsedSeconds = record.elapsedSeconds;
  message.model = record.model;
  message.serverMsgId = record.serverMsgId;
  message.stopped = record.stopped;
  message.failure = record.failure;
  message.truncated = record.truncated;
  message.resends = record.resends;
  if (record.attachments) {
    for (const AttachmentRef& ref : *record.attachments) {
      if (std::optional<MessageAttachment> image = loadAttachment(ref, attachmentsFolder))
        message.images.append(std::move(*image));
    }
  }
  return message;
}

std::optional<MessageAttachment> SessionCacheStore::loadAttachment(
    const AttachmentRef& ref, const QString& attachmentsFolder) {
  // The reference comes from a file on disk: it may only name a file of the folder itself.
  if (!cacheIsPlainFileName(ref.file)) return std::nullopt;
  QFile file(attachmentsFolder + u'/' + ref.file);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return MessageAttachment::make({
      .data = file.readAll(),
      .mimeType = ref.mime,
      .fileName = ref.name,
      .localPath = ref.localPath,
      .ossUrl = ref.ossUrl,
      .remoteSize = ref.size,
  });
}

std::optional<QList<ChatMessage>> SessionCacheStore::readMessagesFile(
    const QString& path, const QString& attachmentsFolder) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<QList<MessageRecord>> records = MessageRecord::listFromJson(file.readAll());
  if (!records || records->isEmpty()) return std::nullopt;
  QList<ChatMessage> messages;
  messages.reserve(records->size());
  for (const MessageRecord& record : *records)
    messages.append(restoreMessage(record, attachmentsFolder));
  return messages;
}

std::optional<QList<ChatMessage>> SessionCacheStore::readHistoryFile(
    const QString& path, const QString& attachmentsFolder) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<QList<MessageRecord>> records = MessageRecord::listFromJson(file.readAll());
  if (!records || records->isEmpty()) return std::nullopt;
  QList<ChatMessage> messages;
  messages.reserve(records->size());
  for (MessageRecord record : *records) {
    const std::optional<QList<AttachmentRef>> refs =
        std::exchange(record.attachments, std::nullopt);
    ChatMessage message = restoreMessage(record, attachmentsFolder);
    for (const AttachmentRef& ref : refs.value_or(QList<AttachmentRef>())) {
      MessageAttachment attachment;
      attachment.image.mimeType = ref.mime;
      attachment.image.fileName = ref.name;
      attachment.image.localPath = ref.localPath;
      attachment.image.ossUrl = ref.ossUrl;
      attachment.image.remoteSize = ref.size;
      message.images.append(attachment);
    }
    messages.append(std::move(message));
  }
  return messages;
}
