#include "chat/sessions/HistoryReply.h"

#include "core/MainThreadCheck.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

QByteArray HistoryReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

void HistoryReply::get(QNetworkAccessManager& session, QNetworkRequest request,
                       std::chrono::milliseconds timeout, qint64 maxBytes, Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  QNetworkReply* reply = session.get(request);
  ReplySizeCap::apply(reply, maxBytes);
  QObject::connect(
      reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        HistoryReply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.response.status = status.isValid() ? status.toInt() : 0;
        result.response.body = finishedReplyBody(reply);
        result.headers = reply->rawHeaderPairs();
        // Qt reports HTTP error statuses as errors too; only a transfer that
        // brought no HTTP reply, or broke off after one, failed as a transfer.
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError &&
            (result.response.status == 0 || error < QNetworkReply::ContentAccessDenied)) {
          result.transportError = error;
          result.response.transportError =
              ReplySizeCap::failure(reply).value_or(reply->errorString());
        }
        reply->deleteLater();
        completion(result);
      });
}
