#pragma once

#include "features/travel/TravelService.h"
#include "features/travel/TravelSessionStore.h"
#include "platform/Paths.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

inline const QString kEventsPath = QStringLiteral("/api/native/chat/events");

// The travel chat over the fake service: a client of its own, the store on the temporary HOME's
// app-data folder and the engine's token counters recorded.
class TravelRig : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
  }
  void TearDown() override {
    service.reset();
    if (store) store->waitForIdle();
    store.reset();
  }

  static QString baseDir() {
    return Paths::appSupportDirectory() + QStringLiteral("/travel_sessions");
  }
  static QString indexPath(const QString& tenant) {
    return baseDir() + u'/' + tenant + QStringLiteral("/index.json");
  }

  void makeStore() { store = std::make_unique<TravelSessionStore>(*config, baseDir()); }
  // The store (when not made yet) and the service.
  TravelService& makeService() {
    if (!store) makeStore();
    service = std::make_unique<TravelService>(
        TravelService::Environment{.endpoint = *endpoint,
                                   .session = session,
                                   .config = *config,
                                   .store = *store,
                                   .clock = clock,
                                   .tokenCounters =
                                       [this](qint64 in, qint64 out) {
                                         engineTokens.append({in, out});
                                       },
                                   .stallLimit = stallLimit});
    return *service;
  }
  // Waits for the store's file work and the hand-over of what it read.
  void settleStore() {
    store->waitForIdle();
    QCoreApplication::processEvents();
    store->waitForIdle();
  }
  bool waitForReplyEnd() {
    return waitUntil([&] { return !service->isLoading(); });
  }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // A stored session as the file holds it.
  static QJsonObject storedSession(const QString& id, const QString& title, double createdAt,
                                   const QJsonArray& messages) {
    return QJsonObject{
        {"id", id}, {"title", title}, {"createdAt", createdAt}, {"messages", messages}};
  }
  static QJsonArray oneExchange(const QString& question) {
    return QJsonArray{QJsonObject{{"role", "user"}, {"text", question}},
                      QJsonObject{{"role", "assistant"}, {"text", "好的"}}};
  }

  std::unique_ptr<MovableEndpoint> endpoint;
  QNetworkAccessManager session;
  std::unique_ptr<TravelSessionStore> store;
  std::unique_ptr<TravelService> service;
  QList<std::pair<qint64, qint64>> engineTokens;
  std::chrono::milliseconds stallLimit = TravelService::streamTimeout;
};
