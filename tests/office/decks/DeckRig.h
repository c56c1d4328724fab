#pragma once

// What the deck tests share: a signed-in client against the fake service, the presentation
// history in the temporary HOME, and the deck service on them; model answers as stream events.
#include "office/decks/DeckGeneratorService.h"
#include "office/presentation/PPTSessionStore.h"

#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <memory>

class DeckRig : public ClientRig {
 public:
  static QString checkpointBase() {
    return temporaryHome() + QStringLiteral("/Velto/swiss_ppt_ckpt");
  }
  // One "chunk" event of a model stream.
  static QByteArray chunk(const QString& text) {
    return "data: " +
           QJsonDocument(QJsonObject{{"type", "chunk"}, {"content", text}})
               .toJson(QJsonDocument::Compact) +
           "\n";
  }
  // Signs in as union-1 of tenant-1 and makes the history and the deck service; false when the
  // rig or the history did not come up.
  [[nodiscard]] bool startDecks(DeckGeneratorService::Schedule schedule = {}) {
    if (!startRig()) return false;
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    store = std::make_unique<PPTSessionStore>(
        *config, temporaryHome() + QStringLiteral("/Velto/ppt_sessions"));
    if (!waitUntil([&] { return store->isLoaded(); })) return false;
    decks = std::make_unique<DeckGeneratorService>(
        DeckGeneratorService::Environment{.endpoint = *client,
                                          .session = session,
                                          .config = *config,
                                          .store = *store,
                                          .checkpointBase = checkpointBase(),
                                          .schedule = std::move(schedule)});
    return true;
  }
  QList<RecordedRequest> modelRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == "POST" && request.path == QLatin1String("/api/native/chat/events"))
        found.append(request);
    return found;
  }

  QNetworkAccessManager session;
  std::unique_ptr<PPTSessionStore> store;
  std::unique_ptr<DeckGeneratorService> decks;
};
