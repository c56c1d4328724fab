#include "api/APIError.h"
#include "api/CompressedScreenshot.h"
#include "api/DomainError.h"
#include "api/ServerlessAPIClient.h"
#include "api/ServerlessLog.h"
#include "core/WaitOnWorker.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LeadingCharacters.h"
#include "platform/SharedNetworkSession.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUuid>

namespace {

constexpr std::chrono::seconds kTaskResultTimeout{10};
constexpr std::chrono::seconds kUploadTimeout{90};
constexpr std::chrono::seconds kFeishuTimeout{15};
constexpr std::chrono::seconds kFeishuTaskResultTimeout{30};
constexpr int kTaskResultRetries = 2;
constexpr double kTaskResultBaseDelaySeconds = 0.5;
constexpr int kJpegQuality = 70;
// What a reply that names no integer "code" logs as its code.
constexpr qint64 kMissingCode = -999;

using Response = ServerlessAPIClient::Response;

// The name without its extension (a leading dot starts no extension), then ".jpg".
QString jpegFileName(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const bool hasExtension = dot > slash + 1;
  return (hasExtension ? fileName.left(dot) : fileName) + QStringLiteral(".jpg");
}

// The reply's "code"; kMissingCode when it names no integer.
qint64 replyCode(const QJsonObject& reply) {
  return JsonRead::integer(reply, QStringLiteral("code")).value_or(kMissingCode);
}

}  // namespace

void ServerlessAPIClient::postTaskResult(const QString& taskId, const QJsonObject& result,
                                         BoolCompletion completion) {
  // A caller that does not wait for the outcome passes no completion.
  if (!completion) completion = [](bool) {};
  const std::optional<QUrl> url =
      actionURL(QStringLiteral("task_result"), {{QStringLiteral("task_id"), taskId}});
  if (!url) {
    completion(false);
    return;
  }
  ServiceRequest::postJSON(
      *postSession_, requestWithCommonHeaders(*url), {{QStringLiteral("result"), result}},
      kTaskResultTimeout, [completion](const Response& response) {
        completion(!response.transportError && ServiceRequest::successEnvelope(response.body));
      });
}

void ServerlessAPIClient::postTaskResultWithRetry(const QString& taskId, const QJsonObject& result,
                                                  BoolCompletion completion) {
  // A retry goes out only while the run's owner is still signed in: after a sign-out it would
  // carry the next user's token.
  const RetryOperation attempt = [self = QPointer(this), taskId, result,
                                  owner = config_.ownerStamp()](std::function<void(bool)> done) {
    if (self && self->config_.ownsWork(owner))  // answers its caller when the client is gone
      self->postTaskResult(taskId, result, done);
    else
      done(false);
  };
  // Not `guarded`: the caller still hears the first outcome when the client has gone.
  postTaskResult(taskId, result, [self = QPointer(this), attempt, completion](bool succeeded) {
    if (!self) {
      if (completion) completion(succeeded);
      return;
    }
    self->retryWithBackoff(succeeded, 0, kTaskResultRetries, kTaskResultBaseDelaySeconds, attempt,
                           completion);
  });
}

CompressedScreenshot ServerlessAPIClient::compressScreenshot(const QByteArray& imageData,
                                                             const QString& fileName) {
  const QImage image = QImage::fromData(imageData);
  QByteArray jpeg;
  if (!image.isNull()) {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", kJpegQuality)) jpeg.clear();
  }
  if (jpeg.isEmpty()) return {imageData, fileName, QStringLiteral("image/png")};
  serverlessLog(
      QStringLiteral("截图压缩: %1KB → %2KB").arg(imageData.size() / 1024).arg(jpeg.size() / 1024));
  return {jpeg, jpegFileName(fileName), QStringLiteral("image/jpeg")};
}

QByteArray ServerlessAPIClient::screenshotUploadBody(const QString& boundary,
                                                     const CompressedScreenshot& screenshot) {
  QByteArray body;
  body += "--" + boundary.toUtf8() + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
          screenshot.fileName.toUtf8() + "\"\r\n";
  body += "Content-Type: " + screenshot.mimeType.toUtf8() + "\r\n\r\n";
  body += screenshot.data;
  body += "\r\n--" + boundary.toUtf8() + "--\r\n";
  return body;
}

void ServerlessAPIClient::uploadScreenshot(const QByteArray& imageData, const QString& fileName,
                                           UploadCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("upload_screenshot"));
  if (!url || !cachedToken()) {
    completion(APIError::notConfigured());
    return;
  }
  const CompressedScreenshot screenshot = compressScreenshot(imageData, fileName);
  const QString boundary =
      QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

  QNetworkRequest request(*url);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArray("multipart/form-data; boundary=" + boundary.toUtf8()));
  applyCommonHeaders(request);
  request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kUploadTimeout).count()));

  serverlessLog(QStringLiteral("上传截图到: ") + url->toString());
  ServiceRequest::whenFinished(
      postSession_->post(request, screenshotUploadBody(boundary, screenshot)),
      [completion](const Response& response) {
        if (response.transportError) {
          serverlessLog(QStringLiteral("截图上传失败: ") + *response.transportError);
          completion(DomainError::transport(*response.transportError));
          return;
        }
        if (response.body.isEmpty()) {
          completion(APIError::noData());
          return;
        }
        const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
        if (!reply) {
          completion(APIError::invalidResponse());
          return;
        }
        const std::optional<QJsonObject> data = JsonRead::object(*reply, QStringLiteral("data"));
        if (const auto key =
                data ? JsonRead::string(*data, QStringLiteral("image_key")) : std::nullopt) {
          serverlessLog(QStringLiteral("✓ 截图上传成功: ") + leadingCharacters(*key, 20) +
                        QStringLiteral("..."));
          completion(*key);
          return;
        }
        const QString message =
            JsonRead::stringOr(*reply, QStringLiteral("msg"), QStringLiteral("上传失败"));
        serverlessLog(QStringLiteral("截图上传错误: ") + message);
        completion(APIError::serverError(message));
      });
}

bool ServerlessAPIClient::postFeishuProxy(const QString& action, const QJsonObject& params,
                                          FeishuProxyCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("feishu_proxy"));
  if (!url) return false;
  ServiceRequest::postJSON(*postSession_, requestWithCommonHeaders(*url),
                           {{QStringLiteral("action"), action}, {QStringLiteral("params"), params}},
                           kFeishuTimeout, [completion](const Response& response) {
                             completion(response, response.transportError
                                                      ? std::nullopt
                                                      : JsonRead::parseObject(response.body));
                           });
  return true;
}

void ServerlessAPIClient::sendFeishuText(const QString& userId, const QString& content,
                                         BoolCompletion completion) {
  const bool sending = postFeishuProxy(
      QStringLiteral("send_message"),
      {{QStringLiteral("receive_id"), userId},
       {QStringLiteral("receive_id_type"), QStringLiteral("union_id")},
       {QStringLiteral("msg_type"), QStringLiteral("text")},
       {QStringLiteral("content"), content}},
      [completion](const Response& response, const std::optional<QJsonObject>& reply) {
        if (response.transportError) {
          serverlessLog(QStringLiteral("sendFeishuText 网络错误: ") + *response.transportError);
          completion(false);
          return;
        }
        if (reply) {
          const qint64 code = replyCode(*reply);
          serverlessLog(QStringLiteral("sendFeishuText 响应: code=%1 msg=%2")
                            .arg(code)
                            .arg(JsonRead::stringOr(*reply, QStringLiteral("msg"))));
          completion(code == 0);
          return;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString raw = decoder.decode(response.body);
        // What the reply says may echo the message it carried: its size is logged, not its text.
        serverlessLog(
            QStringLiteral("sendFeishuText 解析失败，原始响应: ") +
            (response.body.isEmpty() || decoder.hasError()
                 ? QStringLiteral("nil")
                 : QString::number(characterCount(raw)) + QStringLiteral(" 字符，正文不记录")));
        completion(false);
      });
  if (!sending) {
    completion(false);
    return;
  }
  // Logged once the request is on its way; its reply comes later, on the event loop.
  serverlessLog(
      QStringLiteral("sendFeishuText: userId=%1... contentLen=%2")
          .arg(userId.isEmpty() ? QStringLiteral("(EMPTY)") : leadingCharacters(userId, 8))
          .arg(characterCount(content)));
}

void ServerlessAPIClient::sendFeishuImage(const QString& userId, const QString& imageKey,
                                          BoolCompletion completion) {
  const bool sending =
      postFeishuProxy(QStringLiteral("send_image"),
                      {{QStringLiteral("receive_id"), userId},
                       {QStringLiteral("receive_id_type"), QStringLiteral("union_id")},
                       {QStringLiteral("image_key"), imageKey}},
                      [completion](const Response&, const std::optional<QJsonObject>& reply) {
                        if (!reply) {
                          completion(false);
                          return;
                        }
                        const bool sent = ServiceRequest::isSuccessEnvelope(*reply);
                        serverlessLog(QStringLiteral("飞书图片发送") +
                                      (sent ? QStringLiteral("成功") : QStringLiteral("失败")));
                        completion(sent);
                      });
  if (!sending) completion(false);
}

void ServerlessAPIClient::sendFeishuCard(const QString& userId, const QString& content,
                                         FeishuCardCompletion completion) {
  const bool sending = postFeishuProxy(
      QStringLiteral("send_message_card"),
      {{QStringLiteral("receive_id"), userId},
       {QStringLiteral("receive_id_type"), QStringLiteral("union_id")},
       {QStringLiteral("content"), content}},
      [completion](const Response&, const std::optional<QJsonObject>& reply) {
        if (!reply) {
          completion(false, std::nullopt);
          return;
        }
        const std::optional<QJsonObject> data = JsonRead::object(*reply, QStringLiteral("data"));
        completion(ServiceRequest::isSuccessEnvelope(*reply),
                   data ? JsonRead::string(*data, QStringLiteral("message_id")) : std::nullopt);
      });
  if (!sending) completion(false, std::nullopt);
}

void ServerlessAPIClient::updateFeishuMessage(const QString& messageId, const QString& content,
                                              BoolCompletion completion) {
  const bool sending = postFeishuProxy(
      QStringLiteral("update_message"),
      {{QStringLiteral("message_id"), messageId}, {QStringLiteral("content"), content}},
      [completion](const Response& response, const std::optional<QJsonObject>& reply) {
        if (response.transportError) {
          serverlessLog(QStringLiteral("updateFeishuMessage 失败: ") + *response.transportError);
          completion(false);
          return;
        }
        if (!reply) {
          completion(false);
          return;
        }
        const qint64 code = replyCode(*reply);
        serverlessLog(QStringLiteral("updateFeishuMessage code=%1").arg(code));
        completion(code == 0);
      });
  if (!sending) completion(false);
}

void ServerlessAPIClient::postFeishuTaskResult(const QString& loadingMessageId,
                                               const QString& text) {
  const std::optional<QUrl> url =
      restURL(QStringLiteral("/api/native/device_action"),
              {{QStringLiteral("action"), QStringLiteral("feishu_task_result")}});
  if (!url) return;
  ServiceRequest::postJSON(
      sharedNetworkSession(), requestWithCommonHeaders(*url),
      {{QStringLiteral("loading_message_id"), loadingMessageId}, {QStringLiteral("text"), text}},
      kFeishuTaskResultTimeout, [](const Response&) {});
}

std::pair<bool, std::optional<QString>> ServerlessAPIClient::sendFeishuCardWaiting(
    const QString& userId, const QString& content, std::chrono::milliseconds timeout) {
  using CardOutcome = std::pair<bool, std::optional<QString>>;
  return waitOnWorker<CardOutcome>(
             *this, timeout, CardOutcome{false, std::nullopt},
             // Queued on the client itself, so it runs only while the client lives; the waiter's
             // deadline answers otherwise.
             [this, userId, content](std::function<void(CardOutcome)> done) {
               sendFeishuCard(userId, content,
                              [done](bool sent, const std::optional<QString>& messageId) {
                                done({sent, messageId});
                              });
             })
      .value;
}

bool ServerlessAPIClient::updateFeishuMessageWaiting(const QString& messageId,
                                                     const QString& content,
                                                     std::chrono::milliseconds timeout) {
  return waitOnWorker<bool>(
             *this, timeout, false,
             // Queued on the client itself, as the card's send above.
             [this, messageId, content](std::function<void(bool)> done) {
               updateFeishuMessage(messageId, content, done);
             })
      .value;
}
