// The folder sync as the demo shows it: the persona page's pick binds a real folder on the demo
// service, which lists the binding back, takes the plan and the uploads, and asks for no file
// it already holds; a new sign-in to the demo started again keeps the watch, and a saved change
// goes up alone.
#include "DemoService.h"
#include "PersonaSyncTestFiles.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "workspace/personas/PersonaFolderSyncer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

using RoundKind = PersonaFolderRound::Outcome::Kind;

class PersonaSyncDemoTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    startDemo();
    root = temporaryHome() + "/Documents/门店资料";
    QDir().mkpath(root);
    PersonaFolderSyncer::Timings timings;
    timings.eventLatencyMSecs = 50;
    timings.debounceQuietMSecs = 200;
    timings.debounceCapMSecs = 1000;
    timings.settleMSecs = 20;
    PersonaFolderSyncer::Environment environment;
    environment.owner = config.get();
    environment.pickFolder = [this] { return std::optional<QString>(root); };
    environment.deviceName = [](QObject*, std::function<void(const QString&)> done) {
      done(QStringLiteral("演示电脑"));
    };
    syncer = std::make_unique<PersonaFolderSyncer>(
        *endpoint, session, PersonaLocalLedgerStore(temporaryHome() + "/ledgers"), Clock::system(),
        timings, environment);
    QObject::connect(syncer.get(), &PersonaFolderSyncer::localFolderChanged,
                     [this](const QJsonObject& payload) { pushes.append(payload); });
    QObject::connect(syncer.get(), &PersonaFolderSyncer::roundEnded,
                     [this](qint64, RoundKind kind) { ends.append(kind); });
    syncer->start();
  }

  // The demo over its state file, as each `scripts/run --demo` starts it again.
  void startDemo() {
    demo.reset();
    demo = std::make_unique<DemoService>(QJsonObject{});
    demo->setStateFile(temporaryHome() + "/demo-sessions.json");
    ASSERT_TRUE(demo->start());
    endpoint->base = demo->baseURL();
  }

  // What the demo answers now to `method` `path` (its "data").
  QJsonObject demoData(const QByteArray& method, const QString& path, const QJsonObject& body) {
    QNetworkRequest request(QUrl(demo->baseURL() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(session.sendCustomRequest(
        request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson()));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    return QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject();
  }

  // The last "synced" push's message after `ends` reached `count`.
  QString syncedAfter(qsizetype count) {
    EXPECT_TRUE(waitUntil([&] { return ends.size() >= count; }, 10s)) << ends.size();
    for (qsizetype i = pushes.size() - 1; i >= 0; --i)
      if (pushes[i].value("kind") == "synced") return pushes[i].value("message").toString();
    return {};
  }

  std::unique_ptr<DemoService> demo;
  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<PersonaFolderSyncer> syncer;
  QString root;
  QList<QJsonObject> pushes;
  QList<RoundKind> ends;
};

TEST_F(PersonaSyncDemoTest, APickedFolderIsBoundListedWatchedAndKeptInStepWithTheDemo) {
  writePersonaSyncFile(root + "/周报.md", "# 本周\n");
  writePersonaSyncFile(root + "/合同/租约.txt", "三年");
  writePersonaSyncFile(root + "/.env", "TOKEN=1");
  LogCapture log(QStringLiteral("PersonaLocal"));
  syncer->setAuthenticated(true);
  ASSERT_TRUE(waitUntil([&] { return log.messages().join('\n').contains("本机 0 个"); }));

  syncer->handleBridgeMessage("persona.localFolder.pick", {});
  EXPECT_EQ(syncedAfter(1), "传了 2 份");
  ASSERT_EQ(ends.value(0), RoundKind::done);
  ASSERT_EQ(syncer->watchedIds().size(), 1);
  const qint64 id = syncer->watchedIds().constFirst();
  EXPECT_TRUE(std::any_of(pushes.begin(), pushes.end(), [&](const QJsonObject& push) {
    return push.value("kind") == "bound" && push.value("bindingId").toInteger() == id;
  }));

  // The demo lists the binding as this computer's, and its copy holds both files.
  const QJsonArray listed =
      demoData("GET", "/client/persona/local/bindings", {}).value("bindings").toArray();
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].toObject().value("rootPath").toString(), root);
  EXPECT_EQ(listed[0].toObject().value("bindingId").toInteger(), id);
  const QString plan = QStringLiteral("/client/persona/local/bindings/%1/plan").arg(id);

  // A second sign-in to a demo started again lists it back: the watch stays and the full round
  // finds nothing to send.
  syncer->setAuthenticated(false);
  startDemo();
  syncer->setAuthenticated(true);
  EXPECT_EQ(syncedAfter(2), "已是最新");
  EXPECT_EQ(syncer->watchedIds(), QList<qint64>{id});

  // A saved change goes up alone after the debounce, and the demo's copy then holds it.
  writePersonaSyncFile(root + "/周报.md", "# 本周\n- 开了两家店\n");
  EXPECT_EQ(syncedAfter(3), "传了 1 份");
  QJsonArray unchanged;
  for (const char* path : {"周报.md", "合同/租约.txt"}) {
    QFile file(root + "/" + path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    unchanged.append(QJsonObject{
        {"rel_path", path},
        {"sha256",
         QString::fromLatin1(
             QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())}});
  }
  EXPECT_EQ(demoData("POST", plan, {{"full", false}, {"files", unchanged}}).value("upload"),
            QJsonArray())
      << "the demo holds what the folder holds";
}

}  // namespace
