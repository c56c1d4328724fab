#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <utility>

class QJsonObject;

// One part of a multipart/form-data body as the fake service received it.
struct RecordedPart {
  QByteArray name;
  QByteArray fileName;
  QByteArray contentType;
  QByteArray content;
};

// One HTTP request as the fake service received it.
struct RecordedRequest {
  QByteArray method;
  QString path;       // percent-decoded, without the query
  QByteArray target;  // as sent: the path still percent-encoded, with the query
  QUrlQuery query;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;            // empty for multipart bodies; their parts are in `parts`
  QList<RecordedPart> parts;  // ordered by part name
  qsizetype turn = 0;         // how many requests the route that answers it took before it

  // The first value of the header `name`, compared without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
  // The "action" query item of `?action=<name>` posts.
  QString action() const;
  // The body as a JSON object; empty when it is not one.
  QJsonObject json() const;
};
