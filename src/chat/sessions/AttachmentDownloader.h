#pragma once

#include "chat/sessions/PendingAttachmentDownload.h"
#include "chat/sessions/ShownMessages.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
struct HistoryReply;
struct MessageAttachment;

// Fetches the stored attachments of a history page and adds each to its message in the shown
// list: retried twice after short delays, dropped when the session was left or the message is
// no longer shown, never added twice. A file that never came still shows as a card without
// data; the bytes of an error reply never become the file. Only http(s) addresses are fetched,
// with no headers of the service, and the logs show addresses without their signature.
class AttachmentDownloader : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // Before attempts 2 and 3; there is no attempt 4.
  static constexpr std::array<std::chrono::milliseconds, 2> retryDelays{
      std::chrono::milliseconds(600), std::chrono::milliseconds(2000)};
  static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);

  // `schedule` runs a step on the main thread after a delay; empty: the main thread's timers.
  AttachmentDownloader(QNetworkAccessManager& session, ShownMessages shown,
                       DelayScheduler schedule = {},
                       std::chrono::milliseconds timeout = defaultTimeout,
                       QObject* parent = nullptr);

  // Starts one request per record at once, for the page of `sessionId`. Main thread.
  void download(const QList<PendingAttachmentDownload>& records, const QString& sessionId);

 private:
  struct Job {
    PendingAttachmentDownload record;
    QUrl url;
    QString sessionId;
    int attempt = 1;
  };

  void request(const Job& job);
  void handleReply(const Job& job, const HistoryReply& reply);
  void giveUp(const Job& job, const HistoryReply& reply);
  // Builds the attachment from `bytes` on a worker (shrinking and decoding an image can take
  // long), then lands it on the main thread.
  void attachInBackground(const Job& job, const QByteArray& bytes);
  void land(const Job& job, const MessageAttachment& attachment, qsizetype receivedBytes);

  QNetworkAccessManager& session_;
  ShownMessages shown_;
  DelayScheduler schedule_;
  std::chrono::milliseconds timeout_;
};
