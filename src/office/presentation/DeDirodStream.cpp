#include "office/presentation/DeDirodStream.h"

#include "api/ServiceEndpoint.h"
#include "core/JsonRead.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

QString DeDirodStream::overflowText() {
  return QStringLiteral("SSE 响应超出 10 MB 上限，请重试");
}

std::optional<QNetworkRequest> DeDirodStream::eventsRequest(const ServiceEndpoint& endpoint) {
  const std::optional<QUrl> url = endpoint.restURL(QStringLiteral("/api/native/chat/events"));
  if (!url) return std::nullopt;
  QNetworkRequest request(*url);
  request.setRawHeader("Content-Type", "application/json");
  endpoint.applyCommonHeaders(request);
  request.setRawHeader("X-Client-OS", "macos");
  return request;
}

QJsonObject DeDirodStream::turnBody(const QJsonArray& messages, int maxTokens,
                                    const QString& context, const QString& module) {
  return QJsonObject{
      {QStringLiteral("messages"), messages},     {QStringLiteral("max_tokens"), maxTokens},
      {QStringLiteral("extra_context"), context}, {QStringLiteral("no_tools"), true},
      {QStringLiteral("no_save"), true},          {QStringLiteral("business_module"), module}};
}

SSEReplyStream* DeDirodStream::open(QNetworkReply* reply, Callbacks callbacks,
                                    TokenCounters counters, std::chrono::milliseconds silence) {
  auto handlers = std::make_shared<Callbacks>(std::move(callbacks));
  auto stream = std::make_shared<QPointer<SSEReplyStream>>();
  auto errored = std::make_shared<bool>(false);
  const auto onEvent = [handlers, stream, errored,
                        counters = std::move(counters)](const QJsonObject& event) {
    const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
    if (!type) return;
    if (*type == QLatin1String("chunk")) {
      const std::optional<QString> content = JsonRead::string(event, QStringLiteral("content"));
      if (content && !*errored && handlers->onChunk) handlers->onChunk(*content);
    } else if (*type == QLatin1String("usage")) {
      const qint64 input = JsonRead::integer(event, QStringLiteral("input_tokens")).value_or(0);
      const qint64 output = JsonRead::integer(event, QStringLiteral("output_tokens")).value_or(0);
      if (input < 1 && output < 1) return;
      if (counters) counters(input, output);
      if (handlers->onUsage) handlers->onUsage(input, output);
    } else if (*type == QLatin1String("error") && *stream) {
      // Later chunks are dropped; later usage is still counted.
      *errored = true;
      (*stream)->reportEnd({SSEReplyEnd::Kind::failed, -1,
                            JsonRead::string(event, QStringLiteral("content"))
                                .value_or(QStringLiteral("处理失败"))});
    }
  };
  const auto onEnd = [handlers](const SSEReplyEnd& end) {
    if (end.kind == SSEReplyEnd::Kind::completed) {
      if (handlers->onComplete) handlers->onComplete();
    } else if (handlers->onError) {
      handlers->onError(PPTError{end.code, end.text, end.kind == SSEReplyEnd::Kind::stalled});
    }
  };
  *stream = new SSEReplyStream(
      reply,
      SSEReplyTexts{.overflow = overflowText(),
                    .httpError =
                        [](int status, const QString& body) {
                          return QStringLiteral("De-Dirod 返回错误 ") + QString::number(status) +
                                 QStringLiteral("：") + body.left(100);
                        }},
      SSEReplyStream::Handlers{.onEvent = onEvent, .onEnd = onEnd}, silence);
  return *stream;
}

SSEReplyStream* DeDirodStream::post(const Connection& connection, const QNetworkRequest& request,
                                    const QByteArray& body, Callbacks callbacks) {
  // No transfer timeout: the stream's stall limit ends a silent one.
  return open(connection.session.post(request, body), std::move(callbacks),
              connection.tokenCounters, connection.stallLimit);
}
