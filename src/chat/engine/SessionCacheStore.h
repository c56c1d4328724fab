#pragma once

#include "chat/engine/AttachmentRef.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/MessageRecord.h"
#include "chat/engine/ThinkingStep.h"
#include "core/Background.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QObject;
struct MessageImage;

// The files of the session caches: per session one file of finished messages and one of the
// thinking steps of its assistant messages, and the bytes of cached attachments.
//
// Every write goes to one worker thread and runs in the order it was asked for, so a message
// list never overtakes a newer one and the read-change-write of a steps file never loses an
// entry. Reads run on a pool of their own and hand their result to the main thread. Files are
// replaced atomically: a reader sees the old file or the new one. Ids of the service become
// file names only through fileNameForId, so no id reaches outside the cache folders.
class SessionCacheStore {
 public:
  struct Folders {
    QString messages;
    QString thinkingSteps;
    QString attachments;
  };
  using StepsByMessage = QHash<QString, QList<ThinkingStep>>;
  // Runs a read off the main thread.
  using ReadRunner = std::function<void(std::function<void()> read)>;

  // `reads` runs the reads; none: the store's own read threads, which waitForIdle waits for.
  explicit SessionCacheStore(Folders folders, ReadRunner reads = {});
  // Waits for the writes already asked for.
  ~SessionCacheStore();
  SessionCacheStore(const SessionCacheStore&) = delete;
  SessionCacheStore& operator=(const SessionCacheStore&) = delete;

  const Folders& folders() const { return folders_; }

  // The id itself when it is a plain file name (only [A-Za-z0-9._-], no leading dot, at most
  // 128 characters); otherwise the SHA-256 of its UTF-8 bytes in hexadecimal, so that ids that
  // differ never share a file and none names a path.
  static QString fileNameForId(const QString& id);
  // "<message id>_<position>_<name>" with "/" in the name made "_" ("img" without a name),
  // through fileNameForId.
  static QString attachmentFileName(const QString& messageId, qsizetype position,
                                    const std::optional<QString>& name);
  QString messagesFile(const QString& sessionId) const;
  QString thinkingStepsFile(const QString& sessionId) const;

  // Replaces the session's message file with records of `messages`, writing the attachments
  // that are not on disk yet. A failed write leaves the old file, is told (onWriteFailed) and
  // is kept to be tried again before the next write and a while after the failure, until it
  // passes or a newer list of that session replaces it.
  void writeMessages(const QString& sessionId, const QList<ChatMessage>& messages);
  // Removes the session's message and steps files, now and after the writes asked for before.
  void removeMessages(const QString& sessionId);
  // Sets the message's entry of the session's steps file; a file that cannot be read or
  // decoded is replaced by one holding this entry alone.
  void writeSteps(const QString& sessionId, const QString& messageId,
                  const QList<ThinkingStep>& steps);

  // The session's messages (none when the file is missing, damaged or empty), delivered on the
  // main thread unless `context` is gone by then.
  void readMessages(const QString& sessionId, QObject* context,
                    std::function<void(std::optional<QList<ChatMessage>>)> done) const;
  // The session's stored steps as restoredSteps gives them (empty on any failure), delivered
  // like readMessages.
  void readSteps(const QString& sessionId, QObject* context,
                 std::function<void(StepsByMessage)> done) const;
  // The session's stored messages as a turn's history needs them (readHistoryFile), delivered
  // like readMessages.
  void readHistory(const QString& sessionId, QObject* context,
                   std::function<void(std::optional<QList<ChatMessage>>)> done) const;

  // `failed` hears of each failed message-file write, with the folder and its cause, on the
  // main thread while `context` lives.
  void onWriteFailed(QObject* context,
                     std::function<void(const QString& folder, const QString& cause)> failed);

  // The identity changed: writes asked for before are skipped, and once the write that may be
  // running now is done, the cache folders are emptied again.
  void dropPendingWrites();
  // Blocks until every read and write asked for so far is done and their results are posted
  // to the main thread; false when `msecs` passed first. For shutdown, tests and benchmarks.
  bool waitForIdle(int msecs = -1) const;

  // The file format, on any thread.
  static MessageRecord makeMessageRecord(const ChatMessage& message,
                                         const QString& attachmentsFolder);
  // Writes the attachment's bytes once per message and position; an existing file is kept.
  static AttachmentRef saveAttachment(qsizetype position, const MessageImage& image,
                                      const QString& messageId, const QString& attachmentsFolder);
  static ChatMessage restoreMessage(const MessageRecord& record, const QString& attachmentsFolder);
  // The attachment with a new id, its bytes shrunk when oversized and decoded when an image;
  // none when the file cannot be read or the reference names no plain file.
  static std::optional<MessageAttachment> loadAttachment(const AttachmentRef& ref,
                                                         const QString& attachmentsFolder);
  // The messages of a message file, on the calling thread.
  static std::optional<QList<ChatMessage>> readMessagesFile(const QString& path,
                                                            const QString& attachmentsFolder);
  // The messages of a message file as a turn's history needs them, on the calling thread: ids,
  // roles, texts and times, and each attachment by its reference only (no bytes are read).
  // None when the file is missing, damaged or empty.
  static std::optional<QList<ChatMessage>> readHistoryFile(const QString& path,
                                                           const QString& attachmentsFolder);

 private:
  void enqueueWrite(std::function<void()> write);
  void startRead(std::function<void()> read) const;
  struct Unwritten;

  Folders folders_;
  std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
  std::shared_ptr<Unwritten> unwritten_;
  ReadRunner readRunner_;
  mutable QThreadPool reads_;
  // Last, so that it is destroyed first: its destructor waits for the queued writes.
  mutable SerialQueue writes_{QStringLiteral("SessionCacheWrites"), SerialQueue::Priority::low};
};
