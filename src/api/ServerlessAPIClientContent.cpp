#include "api/DomainError.h"
#include "api/FeishuDocResult.h"
#include "api/GeneratedImageResult.h"
#include "api/HandoffResult.h"
#include "api/InputAssistError.h"
#include "api/InputAssistResult.h"
#include "api/ServerlessAPIClient.h"
#include "api/WebDocResult.h"
#include "core/WaitOnWorker.h"

#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/LeadingCharacters.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QNetworkRequest>

namespace {

constexpr std::chrono::seconds kNativeServiceTimeout{30};
constexpr std::chrono::seconds kGenerateImageTimeout{180};
constexpr std::chrono::seconds kImageStatusTimeout{20};
constexpr std::chrono::seconds kInputAssistTimeout{20};
constexpr std::chrono::seconds kOutlineTimeout{15};
constexpr std::chrono::seconds kHandoffTimeout{20};
constexpr std::chrono::seconds kUserMemoryTimeout{15};
// The routes the re-authorisation counts refusals by.
const QString kGenerateImageRoute = QStringLiteral("generate_image");
const QString kImageStatusRoute = QStringLiteral("generate_image/status");

using Response = ServerlessAPIClient::Response;

// The document and the page readers differ only in their result type and untitled text.
template <typename Result>
std::variant<Result, DomainError> decodeDocument(const Response& response,
                                                 const QString& untitled) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return DomainError::client(-1, QStringLiteral("响应解析失败"));
  if (!ServiceRequest::isSuccessEnvelope(*reply)) {
    return DomainError::client(
        JsonRead::integer(*reply, QStringLiteral("code")).value_or(-1),
        JsonRead::stringOr(*reply, QStringLiteral("msg"), QStringLiteral("未知错误")));
  }
  const QJsonObject document = JsonRead::object(*reply, QStringLiteral("data")).value_or(*reply);
  Result result;
  result.content = JsonRead::stringOr(document, QStringLiteral("content"));
  result.title = JsonRead::stringOr(document, QStringLiteral("title"), untitled);
  result.charCount = JsonRead::integer(document, QStringLiteral("char_count"))
                         .value_or(characterCount(result.content));
  return result;
}

template <typename Result>
void readDocument(ServerlessAPIClient& client, const QString& bodyKey, const QString& target,
                  const QString& untitled,
                  std::function<void(const std::variant<Result, DomainError>&)> completion) {
  client.callNativeService(
      bodyKey, target, [untitled, completion](const std::variant<Response, DomainError>& outcome) {
        if (const DomainError* error = std::get_if<DomainError>(&outcome)) {
          completion(*error);
          return;
        }
        completion(decodeDocument<Result>(std::get<Response>(outcome), untitled));
      });
}

// A queued image request that the next sign-in will not replay, because someone else signed
// in meanwhile, ends with this.
DomainError identityChanged() {
  return DomainError::client(401, QStringLiteral("身份已变更，请求已放弃"));
}

}  // namespace

void ServerlessAPIClient::callNativeService(const QString& bodyKey, const QString& target,
                                            NativeServiceCompletion completion) {
  const std::optional<QUrl> url = nativeServiceURL();
  if (!url) {
    completion(DomainError::client(0, QStringLiteral("服务地址未配置")));
    return;
  }
  ServiceRequest::postJSON(postSession(), requestWithCommonHeaders(*url),
                           QJsonObject{{bodyKey, target}}, kNativeServiceTimeout,
                           [completion](const Response& response) { completion(response); });
}

void ServerlessAPIClient::readFeishuDoc(const QString& docURL, FeishuDocCompletion completion) {
  readDocument<FeishuDocResult>(*this, QStringLiteral("doc_url"), docURL,
                                QStringLiteral("未知文档"), std::move(completion));
}

void ServerlessAPIClient::readWebPage(const QString& pageURL, WebDocCompletion completion) {
  readDocument<WebDocResult>(*this, QStringLiteral("web_url"), pageURL, QStringLiteral("网页内容"),
                             std::move(completion));
}

void ServerlessAPIClient::generateImage(const QString& unionId, const QString& prompt,
                                        GeneratedImageCompletion completion) {
  const std::optional<QUrl> url = restURL(QStringLiteral("/api/native/generate_image"));
  if (!url) {
    completion(DomainError::client(-1, QStringLiteral("URL 构造失败")));
    return;
  }
  const QJsonObject body{
      {QStringLiteral("union_id"), unionId},
      {QStringLiteral("prompt"), prompt},
      {QStringLiteral("async_mode"), true},
  };
  ServiceRequest::postJSON(
      postSession(), requestWithCommonHeaders(*url), body, kGenerateImageTimeout,
      guarded(this, [this, sender = currentIdentity(), rounds = reauthRoundsOfSend(), unionId,
                     prompt, completion](const Response& response) {
        if (response.status == 401) {
          enqueueForReauth(
              sender,
              guarded(this, [this, unionId, prompt,
                             completion] { generateImage(unionId, prompt, completion); }),
              [completion] { completion(identityChanged()); }, rounds, kGenerateImageRoute);
          return;
        }
        if (response.transportError) {
          completion(DomainError::transport(*response.transportError));
          return;
        }
        noteAuthorisedReply(kGenerateImageRoute);
        if (response.body.isEmpty()) {
          completion(DomainError::client(-2, QStringLiteral("服务无响应")));
          return;
        }
        const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
        if (!reply) {
          completion(DomainError::client(-3, QStringLiteral("响应解析失败")));
          return;
        }
        if (const std::optional<QString> detail =
                JsonRead::string(*reply, QStringLiteral("detail"))) {
          completion(DomainError::client(response.status != 0 ? response.status : -4, *detail));
          return;
        }
        if (const std::optional<QString> taskId =
                JsonRead::string(*reply, QStringLiteral("taskId"))) {
          // The deadline is fixed here, once, and never moves.
          const qint64 deadline = clock_.nowMSecsSinceEpoch() +
                                  std::chrono::milliseconds(imageGenerationTimeLimit).count();
          pollImageGeneration(*taskId, deadline, completion);
          return;
        }
        if (const std::optional<GeneratedImageResult> image =
                GeneratedImageResult::fromJson(*reply)) {
          completion(*image);
          return;
        }
        completion(DomainError::client(-5, QStringLiteral("未返回有效图片结果")));
      }));
}

void ServerlessAPIClient::pollImageGeneration(const QString& taskId, qint64 deadlineMSecs,
                                              GeneratedImageCompletion completion) {
  if (clock_.nowMSecsSinceEpoch() >= deadlineMSecs) {
    completion(DomainError::client(-6, QStringLiteral("图片生成超时，请稍后重试")));
    return;
  }
  const std::optional<QUrl> url =
      restURLForId(QStringLiteral("/api/native/generate_image/status/"), taskId);
  if (!url) {
    completion(DomainError::client(-1, QStringLiteral("URL 构造失败")));
    return;
  }
  ServiceRequest::get(
      postSession(), requestWithCommonHeaders(*url), kImageStatusTimeout,
      guarded(this, [this, sender = currentIdentity(), rounds = reauthRoundsOfSend(), taskId,
                     deadlineMSecs, completion](const Response& response) {
        if (response.status == 401) {
          enqueueForReauth(
              sender,
              guarded(this,
                      [this, taskId, deadlineMSecs, completion] {
                        pollImageGeneration(taskId, deadlineMSecs, completion);
                      }),
              [completion] { completion(identityChanged()); }, rounds, kImageStatusRoute);
          return;
        }
        const auto pollAgain = [this, taskId, deadlineMSecs, completion] {
          scheduler_(imagePollInterval, guarded(this, [this, taskId, deadlineMSecs, completion] {
                       pollImageGeneration(taskId, deadlineMSecs, completion);
                     }));
        };
        // A failed status request never ends the task by itself; only the deadline does.
        const std::optional<QJsonObject> reply =
            response.transportError ? std::nullopt : JsonRead::parseObject(response.body);
        if (!reply) {
          pollAgain();
          return;
        }
        noteAuthorisedReply(kImageStatusRoute);
        const QString status =
            JsonRead::stringOr(*reply, QStringLiteral("status"), QStringLiteral("pending"));
        if (status == QLatin1String("succeeded")) {
          if (const std::optional<GeneratedImageResult> image =
                  GeneratedImageResult::fromJson(*reply))
            completion(*image);
          else
            completion(DomainError::client(-5, QStringLiteral("未返回有效图片结果")));
          return;
        }
        if (status == QLatin1String("failed")) {
          completion(DomainError::client(
              -7, JsonRead::stringOr(*reply, QStringLiteral("error"),
                                     QStringLiteral("图片生成失败，请稍后重试"))));
          return;
        }
        pollAgain();
      }));
}

void ServerlessAPIClient::inputAssist(const QString& text, const std::optional<QString>& sessionId,
                                      InputAssistCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("native_input_assist"));
  if (!url) {
    completion(InputAssistError::invalidURL());
    return;
  }
  QJsonObject body{
      {QStringLiteral("text"), text},
      {QStringLiteral("client_caps"), QJsonArray{QStringLiteral("param_panel")}},
  };
  if (sessionId && !sessionId->isEmpty()) body.insert(QStringLiteral("session_id"), *sessionId);
  ServiceRequest::postJSON(
      postSession(), requestWithCommonHeaders(*url), body, kInputAssistTimeout,
      [completion](const Response& response) {
        if (response.transportError) {
          completion(DomainError::transport(*response.transportError));
          return;
        }
        const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
        if (!reply) {
          completion(InputAssistError::badResponse());
          return;
        }
        if (!ServiceRequest::isSuccessEnvelope(*reply)) {
          completion(InputAssistError::server(
              JsonRead::stringOr(*reply, QStringLiteral("msg"), QStringLiteral("服务异常"))));
          return;
        }
        completion(InputAssistResult::fromJson(
            JsonRead::object(*reply, QStringLiteral("data")).value_or(QJsonObject())));
      });
}

void ServerlessAPIClient::fetchPPTOutline(const QString& outlineId, OutlineCompletion completion) {
  const std::optional<QUrl> url =
      restURLForId(QStringLiteral("/api/native/ppt/outline/"), outlineId);
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::get(
      session(), requestWithCommonHeaders(*url), kOutlineTimeout,
      [completion](const Response& response) {
        const std::optional<QJsonObject> reply =
            response.transportError ? std::nullopt : ServiceRequest::successEnvelope(response.body);
        const std::optional<QJsonObject> data =
            reply ? JsonRead::object(*reply, QStringLiteral("data")) : std::nullopt;
        const std::optional<QString> outline =
            data ? JsonRead::string(*data, QStringLiteral("outline")) : std::nullopt;
        completion(outline && !outline->isEmpty() ? outline : std::nullopt);
      });
}

void ServerlessAPIClient::handoffSession(const QString& sourceSessionId,
                                         const QStringList& reportIds,
                                         HandoffCompletion completion) {
  if (sourceSessionId.isEmpty()) {
    completion(DomainError::client(0, QStringLiteral("这条链接没带来源会话")));
    return;
  }
  const std::optional<QUrl> url = restURL(QStringLiteral("/api/native/sessions/handoff"));
  if (!url) {
    completion(DomainError::client(0, QStringLiteral("服务地址不可用")));
    return;
  }
  QJsonObject body{{QStringLiteral("from_session_id"), sourceSessionId}};
  if (!reportIds.isEmpty())
    body.insert(QStringLiteral("report_ids"), QJsonArray::fromStringList(reportIds));
  ServiceRequest::postJSON(
      session(), requestWithCommonHeaders(*url), body, kHandoffTimeout,
      [completion](const Response& response) {
        if (response.transportError) {
          completion(
              DomainError::transport(QStringLiteral("网络不通：") + *response.transportError));
          return;
        }
        const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
        if (response.status >= 200 && response.status <= 299) {
          // An empty "session_id" is an answer too: "id" stands in only when it is absent.
          const std::optional<QString> sessionId =
              reply ? JsonRead::string(*reply, QStringLiteral("session_id"))
                          .value_or(JsonRead::stringOr(*reply, QStringLiteral("id")))
                    : std::optional<QString>();
          if (!sessionId || sessionId->isEmpty()) {
            completion(
                DomainError::client(response.status, QStringLiteral("服务端没有返回新会话 id")));
            return;
          }
          completion(
              HandoffSession{*sessionId, JsonRead::stringOr(*reply, QStringLiteral("title"))});
          return;
        }
        const QString detail =
            reply ? JsonRead::stringOr(*reply, QStringLiteral("detail")) : QString();
        completion(DomainError::client(
            response.status, detail.isEmpty()
                                 ? QStringLiteral("服务端返回 ") + QString::number(response.status)
                                 : detail));
      });
}

void ServerlessAPIClient::fetchUserMemory(UserMemoryCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("user_memory_get"));
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::postJSON(
      postSession(), requestWithCommonHeaders(*url), QJsonObject(), kUserMemoryTimeout,
      [completion](const Response& response) {
        const std::optional<QJsonObject> reply = ServiceRequest::successEnvelope(response.body);
        const std::optional<QJsonObject> data =
            reply ? JsonRead::object(*reply, QStringLiteral("data")) : std::nullopt;
        if (!data) {
          completion(std::nullopt);
          return;
        }
        completion(JsonRead::object(*data, QStringLiteral("core_facts")).value_or(*data));
      });
}

std::optional<QJsonObject> ServerlessAPIClient::fetchUserMemoryWaiting(
    std::chrono::milliseconds timeout) {
  using Facts = std::optional<QJsonObject>;
  return waitOnWorker<Facts>(*this, timeout, std::nullopt,
                             [this](std::function<void(Facts)> done) { fetchUserMemory(done); })
      .value;
}
