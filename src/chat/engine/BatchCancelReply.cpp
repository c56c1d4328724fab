#include "chat/engine/BatchCancelReply.h"

#include "api/ServiceResponse.h"

#include <QJsonDocument>

BatchCancelReply BatchCancelReply::parse(const ServiceResponse& response) {
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  return {.status = response.status,
          .body = document.isObject() ? document.object() : QJsonObject(),
          .transportError = response.transportError};
}
