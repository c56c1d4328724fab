#include "support/FakeReply.h"

#include "support/StreamGate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray compact(const QJsonValue& value) {
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  // A bare scalar is valid JSON text; wrapping it in an array and cutting the brackets off
  // serialises it with Qt's own rules.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

FakeReply FakeReply::json(const QJsonValue& body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = compact(body);
  return reply;
}

FakeReply FakeReply::envelope(const QJsonValue& data) {
  QJsonObject body{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("success")}};
  if (!data.isUndefined()) body.insert(QStringLiteral("data"), data);
  return json(body);
}

FakeReply FakeReply::failure(int code, const QString& msg) {
  return json(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}});
}

FakeReply FakeReply::unauthorized() {
  return failure(401, QStringLiteral("unauthorized")).withStatus(401);
}

FakeReply FakeReply::raw(int status, const QByteArray& body, const QByteArray& contentType) {
  FakeReply reply;
  reply.status = status;
  reply.body = body;
  reply.contentType = contentType;
  return reply;
}

FakeReply FakeReply::events(const QList<QJsonObject>& events) {
  QList<QByteArray> chunks;
  for (const QJsonObject& event : events) {
    chunks.append("data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n");
  }
  return stream(chunks);
}

FakeReply FakeReply::stream(const QList<QByteArray>& chunks, const QByteArray& contentType) {
  FakeReply reply;
  reply.streamed = true;
  reply.chunks = chunks;
  reply.contentType = contentType;
  return reply;
}

FakeReply& FakeReply::withStatus(int code) {
  status = code;
  return *this;
}

FakeReply& FakeReply::withHeader(const QByteArray& name, const QByteArray& value) {
  headers.append({name, value});
  return *this;
}

FakeReply& FakeReply::withDelay(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

FakeReply& FakeReply::pacedBy(std::chrono::milliseconds interval) {
  chunkInterval = interval;
  return *this;
}

FakeReply& FakeReply::pacedBetween(std::chrono::milliseconds shortest,
                                   std::chrono::milliseconds longest) {
  chunkInterval = shortest;
  chunkIntervalMax = longest;
  return *this;
}

FakeReply& FakeReply::gatedBy(std::shared_ptr<StreamGate> streamGate) {
  gate = std::move(streamGate);
  return *this;
}

FakeReply& FakeReply::disconnectingAfter(int count) {
  disconnectAfter = count;
  return *this;
}
