#include "support/RecordedRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString RecordedRequest::action() const {
  return query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded);
}

QJsonObject RecordedRequest::json() const {
  return QJsonDocument::fromJson(body).object();
}
