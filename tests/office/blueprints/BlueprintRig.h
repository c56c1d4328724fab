#pragma once

// What the blueprint tests share: a signed-in client against the fake service, the blueprint
// history in the temporary HOME and the service on them; model answers as stream events.
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionStore.h"

#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

class BlueprintRig : public ClientRig {
 public:
  static QString baseDir() { return temporaryHome() + QStringLiteral("/Velto/blueprint_sessions"); }
  static QJsonObject chunk(const QString& text) {
    return QJsonObject{{"type", "chunk"}, {"content", text}};
  }
  static QString page(const QString& title) {
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh\"><body style=\"margin:0;width:1280px;"
                          "height:720px;background:#0F0A1E;color:#FAF5FF\"><h1>") +
           title + QStringLiteral("</h1></body></html>");
  }
  static QString wrapped(const QString& html, int n) {
    return QStringLiteral("<blueprint-page filename=\"page_0%1.html\">\n").arg(n) + html +
           QStringLiteral("\n</blueprint-page>");
  }
  // Signs in as union-1 of tenant-1 and makes the history and the service.
  [[nodiscard]] bool startBlueprints() {
    if (!startRig()) return false;
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    endpoint = std::make_unique<MovableEndpoint>(*client);
    store = std::make_unique<BlueprintSessionStore>(*config, baseDir());
    if (!waitUntil([&] { return store->isLoaded(); })) return false;
    service = std::make_unique<BlueprintService>(
        BlueprintService::Environment{.stream = {.endpoint = *endpoint, .session = session},
                                      .client = *client,
                                      .config = *config,
                                      .store = *store});
    return true;
  }
  void answerModel(const QList<QJsonObject>& events) {
    fake.on("POST", QStringLiteral("/api/native/chat/events"), FakeReply::events(events));
  }
  QList<RecordedRequest> modelRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/chat/events")) found.append(request);
    return found;
  }
  bool waitIdle() {
    return waitUntil([&] { return !service->isBusy(); });
  }
  QString lastText() const { return service->messages().value(service->messages().size() - 1).text; }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<BlueprintSessionStore> store;
  std::unique_ptr<BlueprintService> service;
};
