#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QJsonObject;

class StreamGate;

// One scripted answer of the fake service: a whole body, or chunks sent with chunked transfer
// encoding (server-sent events). The fields are public so that a test can set any of them; the
// factories and setters cover the usual cases.
struct FakeReply {
  int status = 200;
  QByteArray contentType = "application/json";
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // How long the service holds the request before it answers, for time-out tests.
  std::chrono::milliseconds delay{0};

  // A streamed reply sends `chunks`, each as given, instead of `body`.
  bool streamed = false;
  QList<QByteArray> chunks;
  // Pause before each chunk; when chunkIntervalMax is longer, a random pause between the two.
  std::chrono::milliseconds chunkInterval{0};
  std::chrono::milliseconds chunkIntervalMax{0};
  // When set, each chunk also waits for a pass of the gate.
  std::shared_ptr<StreamGate> gate;
  // After this many chunks the connection is closed without the terminating chunk; -1: never.
  int disconnectAfter = -1;
  // Called on the service's thread before chunk `index` waits for its gate pass, so that a
  // stream can start what will release the gate (a pushed frame the client answers).
  std::function<void(qsizetype index)> beforeChunk;
  // Called on the service's thread once the stream is over, however it ended, with how many of
  // its chunks were written whole (fewer than all when it was cut off or the client left).
  std::function<void(qsizetype written)> afterStream;

  // `body` serialised compactly.
  static FakeReply json(const QJsonValue& body, int status = 200);
  // The service's envelope {"code": 0, "msg": "success", "data": data}; no "data" when undefined.
  static FakeReply envelope(const QJsonValue& data = QJsonValue(QJsonValue::Undefined));
  // A failing envelope {"code": code, "msg": msg} with HTTP status 200.
  static FakeReply failure(int code, const QString& msg);
  // HTTP 401 with the envelope {"code": 401, "msg": "unauthorized"}.
  static FakeReply unauthorized();
  static FakeReply raw(int status, const QByteArray& body,
                       const QByteArray& contentType = "text/plain");
  // A text/event-stream with one chunk per event: "data: <compact json>\n\n".
  static FakeReply events(const QList<QJsonObject>& events);
  // A stream of the chunks as given.
  static FakeReply stream(const QList<QByteArray>& chunks,
                          const QByteArray& contentType = "text/event-stream");

  FakeReply& withStatus(int status);
  FakeReply& withHeader(const QByteArray& name, const QByteArray& value);
  FakeReply& withDelay(std::chrono::milliseconds delay);
  FakeReply& pacedBy(std::chrono::milliseconds interval);
  FakeReply& pacedBetween(std::chrono::milliseconds shortest, std::chrono::milliseconds longest);
  FakeReply& gatedBy(std::shared_ptr<StreamGate> gate);
  FakeReply& disconnectingAfter(int chunks);
};
