#pragma once

#include "api/ServiceEndpoint.h"
#include "chat/engine/EngineTestBed.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/sessions/FakeSessionNeighbours.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

// A conversation service on the engine test bed (fake service, manual clock, delayed steps,
// temporary support folder): a signed-in identity, the folder registry, and the toasts it
// asks for.
class SessionsTestBed : public EngineTestBed {
 protected:
  void SetUp() override {
    EngineTestBed::SetUp();
    config->setDeviceId(QStringLiteral("device-1"));
    config->setUserUnionId(QStringLiteral("user-1"));
    folders = std::make_unique<SessionFolderRegistry>(*config, supportFolder());
    service = makeService(*client);
  }

  std::unique_ptr<ConversationService> makeService(ServiceEndpoint& endpoint) {
    auto made = std::make_unique<ConversationService>(
        *config, endpoint, *settings, *engine, *folders, clock, steps.scheduler(), supportFolder());
    FakeSessionNeighbours::of(*made).showBubble = [this](const QString& message, BubbleColor color,
                                                         double) {
      if (color == BubbleColor::error) toasts.append(message);
    };
    return made;
  }

  // A session row as the service sends it.
  static QJsonObject row(const QString& id, const QString& updatedAt,
                         const QJsonObject& extra = {}) {
    QJsonObject made{{QStringLiteral("id"), id},
                     {QStringLiteral("title"), QStringLiteral("标题 ") + id},
                     {QStringLiteral("updated_at"), updatedAt},
                     {QStringLiteral("created_at"), QStringLiteral("2024-01-01T00:00:00Z")}};
    for (auto it = extra.begin(); it != extra.end(); ++it) made.insert(it.key(), it.value());
    return made;
  }
  static FakeReply page(const QList<QJsonObject>& rows) {
    QJsonArray array;
    for (const QJsonObject& r : rows) array.append(r);
    return FakeReply::json(QJsonObject{{QStringLiteral("sessions"), array}});
  }
  // A record as a list holds it.
  Conversation record(const QString& id, const QString& updatedAt) const {
    return *Conversation::fromServerRow(row(id, updatedAt), QDateTime::currentDateTimeUtc());
  }

  QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& pathPrefix) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path.startsWith(pathPrefix)) matching.append(request);
    return matching;
  }
  QList<RecordedRequest> listRequests() const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requestsTo("GET", QStringLiteral("/api/native/sessions")))
      if (request.path == QLatin1String("/api/native/sessions")) matching.append(request);
    return matching;
  }
  bool waitForListRequests(qsizetype count) {
    return waitUntil([&] { return listRequests().size() >= count; });
  }

  QStringList ids() const {
    QStringList listed;
    for (const Conversation& c : service->conversations()) listed.append(c.id);
    return listed;
  }
  const Conversation* find(const QString& id) const {
    for (const Conversation& c : service->conversations())
      if (c.id == id) return &c;
    return nullptr;
  }
  // The list in the cache file once every queued write is done.
  Conversations cachedList() const {
    service->listCache().waitForWrites();
    return service->listCache().load(config->userUnionId()).value_or(Conversations());
  }

  std::unique_ptr<SessionFolderRegistry> folders;
  std::unique_ptr<ConversationService> service;
  QStringList toasts;
};
