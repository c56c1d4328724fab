#pragma once

// What the deck tests share: a signed-in client against the fake service, the presentation
// history in the temporary HOME, and the deck service on them; model answers as stream events.
#include "office/decks/DeckDesktop.h"
#include "office/decks/SwissPPTService.h"
#include "office/decks/DeckPageScript.h"
#include "office/presentation/PPTSessionStore.h"

#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QNetworkAccessManager>

#include <memory>

// The page: every script the service evaluates, and the answers among them decoded.
class RecordingPage : public QObject, public DeckPageScript {
 public:
  void evaluate(const QString& script, std::function<void(const QVariant&)> done) override {
    scripts.append(script);
    if (done) done(QVariant(QStringLiteral("ran")));
  }
  QImage snapshot(const QRectF&) override { return {}; }
  // The answer to `reqId`, decoded from the resolver call; empty when none was sent.
  QJsonObject answer(const QString& reqId) const {
    const QString head = QStringLiteral("(function(a){window.__swissResolve");
    for (const QString& script : scripts) {
      if (!script.startsWith(head)) continue;
      const qsizetype start = script.indexOf(QStringLiteral("})(")) + 3;
      const QJsonObject object =
          QJsonDocument::fromJson(script.mid(start, script.size() - start - 1).toUtf8()).object();
      if (object.value("reqId").toString() == reqId) return object;
    }
    return {};
  }
  QStringList callsTo(const QString& function) const {
    QStringList found;
    for (const QString& script : scripts)
      if (script.startsWith(QStringLiteral("window.") + function + QStringLiteral("&&"))) found << script;
    return found;
  }
  QStringList scripts;
};

// The desktop of the exports: save panels answer `nextSavePath` (none cancels); what was copied,
// opened and shown is kept.
class RecordingDesktop : public DeckDesktop {
 public:
  std::optional<QString> savePath(const QString& title, const QString& proposedName,
                                  const QString& filter) override {
    panels.append({title, proposedName, filter});
    return nextSavePath;
  }
  void copyText(const QString& text) override { copied.append(text); }
  void openLink(const QUrl& url) override { opened.append(url); }
  void reveal(const QString& path) override { revealed.append(path); }

  std::optional<QString> nextSavePath;
  QList<QStringList> panels;
  QStringList copied;
  QList<QUrl> opened;
  QStringList revealed;
};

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
  [[nodiscard]] bool startDecks(SwissPPTService::Schedule schedule = {}) {
    if (!startRig()) return false;
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    store = std::make_unique<PPTSessionStore>(
        *config, temporaryHome() + QStringLiteral("/Velto/ppt_sessions"));
    if (!waitUntil([&] { return store->isLoaded(); })) return false;
    decks = std::make_unique<SwissPPTService>(
        SwissPPTService::Environment{.endpoint = *client,
                                          .session = session,
                                          .config = *config,
                                          .store = *store,
                                          .checkpointBase = checkpointBase(),
                                          .schedule = std::move(schedule),
                                          .desktop = &desktop});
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
  RecordingDesktop desktop;
  std::unique_ptr<PPTSessionStore> store;
  std::unique_ptr<SwissPPTService> decks;
};
