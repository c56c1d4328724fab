#include "chat/engine/AttachmentUploadBatch.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/AttachmentUpload.h"
#include "chat/engine/ChatEngineTimings.h"
#include "core/AppLogger.h"

#include <QJsonDocument>
#include <QNetworkRequest>

struct AttachmentUploadBatch::State {
  const ServiceEndpoint& endpoint;
  Sender send;
  Completion completion;
  int running = 0;
  QHash<QString, QString> uploaded = {};
  std::optional<QString> quotaMessage = {};
  std::optional<QString> failureMessage = {};
  std::optional<QString> failureDetail = {};
};

namespace {

QNetworkRequest uploadBatchJSONRequest(const ServiceEndpoint& endpoint, const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("Content-Type", "application/json");
  endpoint.applyCommonHeaders(request);
  return request;
}

QByteArray uploadBatchCompact(const QJsonObject& body) {
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

}  // namespace

void AttachmentUploadBatch::run(const QList<MessageAttachment>& candidates,
                                const ServiceEndpoint& endpoint, Sender send,
                                Completion completion) {
  auto state = std::make_shared<State>(State{endpoint, std::move(send), std::move(completion)});
  state->running = int(candidates.size());
  for (const MessageAttachment& candidate : candidates) upload(state, candidate.image);
}

void AttachmentUploadBatch::upload(const std::shared_ptr<State>& state,
                                   const MessageImage& attachment) {
  const std::optional<QUrl> url =
      state->endpoint.restURL(QStringLiteral("/client/creation/upload_url"));
  if (!url) {
    finishOne(state, AttachmentUploadResult::failed(QStringLiteral("bad base url")));
    return;
  }
  state->send(uploadBatchJSONRequest(state->endpoint, *url), "POST",
              uploadBatchCompact(AttachmentUpload::presignBody(attachment)),
              ChatEngineTimings::attachmentPresignTimeout,
              [state, attachment](const ChatServiceReply& reply) {
                auto read = AttachmentUpload::readPresignReply(reply);
                if (auto* result = std::get_if<AttachmentUploadResult>(&read)) {
                  finishOne(state, *result);
                  return;
                }
                const auto& target = std::get<AttachmentUpload::PutTarget>(read);
                QNetworkRequest request(target.uploadURL);
                request.setRawHeader("Content-Type", attachment.mimeType.toUtf8());
                put(state, attachment, request, target.ossURL, target.uploadId);
              });
}

void AttachmentUploadBatch::put(const std::shared_ptr<State>& state, const MessageImage& attachment,
                                const QNetworkRequest& request, const QString& ossURL,
                                std::optional<qint64> uploadId) {
  state->send(request, "PUT", attachment.data, ChatEngineTimings::attachmentPutTimeout,
              [state, id = attachment.id, ossURL, uploadId](const ChatServiceReply& reply) {
                if (reply.transportError) {
                  finishOne(state, AttachmentUploadResult::failed(QStringLiteral("put: ") +
                                                                  *reply.transportError));
                  return;
                }
                if (reply.status != 200) {
                  finishOne(state, AttachmentUploadResult::failed(QStringLiteral("put http ") +
                                                                  QString::number(reply.status)));
                  return;
                }
                // The commit settles the stored file's record; the turn does not wait for it.
                if (uploadId) commit(state, *uploadId);
                finishOne(state, AttachmentUploadResult::addresses({{id, ossURL}}));
              });
}

void AttachmentUploadBatch::commit(const std::shared_ptr<State>& state, qint64 uploadId) {
  const std::optional<QUrl> url =
      state->endpoint.restURL(QStringLiteral("/client/creation/upload_commit"));
  if (!url) return;
  state->send(uploadBatchJSONRequest(state->endpoint, *url), "POST",
              uploadBatchCompact(QJsonObject{{"uploadId", uploadId}}),
              ChatEngineTimings::attachmentCommitTimeout,
              [uploadId](const ChatServiceReply& reply) {
                if (reply.status == 200) return;
                AppLogger::shared().log(QStringLiteral("ChatUpload"),
                                        QStringLiteral("⚠️ upload_commit 未成功 id=") +
                                            QString::number(uploadId) + QStringLiteral(" http=") +
                                            QString::number(reply.status) +
                                            QStringLiteral("（巡扫会兜底定性，本次发送不受影响）"));
              });
}

void AttachmentUploadBatch::finishOne(const std::shared_ptr<State>& state,
                                      const AttachmentUploadResult& result) {
  switch (result.kind) {
    case AttachmentUploadResult::Kind::uploaded:
      state->uploaded.insert(result.uploaded);
      break;
    case AttachmentUploadResult::Kind::quotaExceeded:
      if (!state->quotaMessage) state->quotaMessage = result.message;
      break;
    case AttachmentUploadResult::Kind::failed:
      if (!state->failureMessage) state->failureMessage = result.message;
      if (!state->failureDetail && result.detail) state->failureDetail = result.detail;
      break;
  }
  if (--state->running > 0) return;
  if (state->quotaMessage) {
    state->completion(AttachmentUploadResult::quotaExceeded(*state->quotaMessage));
  } else if (state->failureMessage) {
    state->completion(AttachmentUploadResult::failed(*state->failureMessage, state->failureDetail));
  } else {
    state->completion(AttachmentUploadResult::addresses(state->uploaded));
  }
}
