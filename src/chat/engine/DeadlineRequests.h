#pragma once

#include "chat/engine/MessageAttachment.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>

class QNetworkRequest;
struct AttachmentUploadResult;
struct ChatServiceReply;

// The engine's requests that wait on its own clock: one request with a deadline, and a turn's
// attachments uploaded to object storage with one such request per step.
class DeadlineRequests {
 public:
  virtual void sendWithDeadline(const QNetworkRequest& request, const QByteArray& verb,
                                const QByteArray& body, std::chrono::milliseconds timeout,
                                std::function<void(const ChatServiceReply&)> completion) = 0;
  // Each step of the upload goes out only while the owner of work taken now is signed in;
  // `completion` runs once with the batch's result (AttachmentUploadBatch).
  virtual void uploadAttachments(const QList<MessageAttachment>& candidates,
                                 std::function<void(const AttachmentUploadResult&)> completion) = 0;

 protected:
  ~DeadlineRequests() = default;
};
