#pragma once

#include "chat/engine/AttachmentUploadResult.h"
#include "chat/engine/ChatServiceReply.h"
#include "chat/engine/MessageAttachment.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkRequest;
class ServiceEndpoint;

// Uploads the attachments of one turn to object storage, all at once: for each, a presign
// request, the PUT of its bytes to the presigned address and, without waiting for it, the
// commit. When all have reported it completes once with the batch's result: the storage quota
// before any failure before the addresses. Main thread.
class AttachmentUploadBatch {
 public:
  // Sends one request with a deadline and completes once, on the main thread.
  using Sender = std::function<void(const QNetworkRequest& request, const QByteArray& verb,
                                    const QByteArray& body, std::chrono::milliseconds timeout,
                                    std::function<void(const ChatServiceReply&)> completion)>;
  using Completion = std::function<void(const AttachmentUploadResult&)>;

  static void run(const QList<MessageAttachment>& candidates, const ServiceEndpoint& endpoint,
                  Sender send, Completion completion);

 private:
  struct State;
  static void upload(const std::shared_ptr<State>& state, const MessageImage& attachment);
  static void put(const std::shared_ptr<State>& state, const MessageImage& attachment,
                  const QNetworkRequest& request, const QString& ossURL,
                  std::optional<qint64> uploadId);
  static void commit(const std::shared_ptr<State>& state, qint64 uploadId);
  static void finishOne(const std::shared_ptr<State>& state, const AttachmentUploadResult& result);
};
