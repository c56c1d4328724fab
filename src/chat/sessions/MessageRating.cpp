#include "chat/sessions/MessageRating.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/sessions/ServiceIdURL.h"
#include "core/MainThreadCheck.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace {

QList<ChatMessage>::iterator ratingFind(QList<ChatMessage>& messages, const QString& messageId) {
  return std::find_if(messages.begin(), messages.end(),
                      [&messageId](const ChatMessage& message) { return message.id == messageId; });
}

}  // namespace

MessageRating::MessageRating(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                             ShownMessages shown, std::chrono::milliseconds timeout,
                             QObject* parent)
    : QObject(parent),
      endpoint_(endpoint),
      session_(session),
      shown_(std::move(shown)),
      timeout_(timeout) {}

void MessageRating::rateMessage(const QString& messageId, const QString& sessionId, int chosen) {
  VELTO_EXPECT_MAIN_THREAD();
  QList<ChatMessage> messages = shown_.messages();
  const auto message = ratingFind(messages, messageId);
  if (message == messages.end()) return;
  const QString serverMsgId = message->serverMsgId.value_or(QString());
  if (serverMsgId.isEmpty()) return;
  const int previous = message->rating;
  const int rating = previous == chosen ? 0 : chosen;
  message->rating = rating;
  shown_.setMessages(messages);

  const std::optional<QUrl> url = ServiceIdURL::make(
      endpoint_, QStringLiteral("/api/native/messages/"), serverMsgId, QStringLiteral("/rating"));
  if (!url) return;
  const QJsonObject body{{QStringLiteral("session_id"), sessionId},
                         {QStringLiteral("rating"), rating}};
  ServiceRequest::postJSON(
      session_, endpoint_.requestWithCommonHeaders(*url), body, timeout_,
      [self = QPointer(this), messageId, previous](const ServiceResponse& response) {
        const bool accepted =
            !response.transportError && response.status != 0 && response.status < 400;
        if (!accepted && self) self->revertRating(messageId, previous);
      });
}

void MessageRating::revertRating(const QString& messageId, int previous) {
  QList<ChatMessage> messages = shown_.messages();
  const auto message = ratingFind(messages, messageId);
  if (message == messages.end()) return;
  message->rating = previous;
  shown_.setMessages(messages);
}
