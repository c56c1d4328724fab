#include "platform/FinishedReplyBody.h"

#include <QNetworkReply>

QByteArray finishedReplyBody(QNetworkReply* reply) {
  return reply->isOpen() ? reply->readAll() : QByteArray();
}
