// The folder sync on real inotify: a save in a bound folder gives one incremental round once
// the debounce (on an injected clock) has passed, changes in ".git/" give none, and the event
// stream flags a removed root so that a full round follows.
#include "PersonaSyncTestFiles.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"
#include "platform/ReplySizeCap.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/personas/PersonaLocalClient.h"
#include "workspace/projects/CriteriaFolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <climits>

namespace {

const QString kEventsPlan = QStringLiteral("/client/persona/local/bindings/3/plan");

class PersonaSyncEventsTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    folder = temporaryHome() + "/Bound";
    writePersonaSyncFile(folder + "/notes.md", "first");
    fake.on(
        "GET", "/client/persona/local/bindings",
        FakeReply::envelope(QJsonObject{
            {"bindings", QJsonArray{QJsonObject{
                             {"bindingId", 3}, {"rootPath", folder}, {"isThisDevice", true}}}}}));
    fake.on("POST", kEventsPlan,
            FakeReply::envelope(QJsonObject{{"status", "active"}, {"upload", QJsonArray{}}}));
    PersonaFolderSyncer::Timings timings;
    timings.eventLatencyMSecs = 50;
    timings.debounceQuietMSecs = 10'000;
    timings.debounceCapMSecs = 120'000;
    timings.settleMSecs = 10;
    PersonaPickedRoots(temporaryHome() + "/ledgers").remember(3, canonicalFolderPath(folder));
    syncer = std::make_unique<PersonaFolderSyncer>(
        *endpoint, session, PersonaLocalLedgerStore(temporaryHome() + "/ledgers"), clock, timings,
        PersonaFolderSyncer::Environment{});
    QObject::connect(syncer.get(), &PersonaFolderSyncer::roundEnded,
                     [this](qint64, PersonaFolderRound::Outcome::Kind) { ++rounds; });
    syncer->start();
    syncer->setAuthenticated(true);
    // The watch starts with a full round.
    ASSERT_TRUE(waitUntil([&] { return rounds == 1; }));
  }

  QList<QJsonObject> plans() const {
    QList<QJsonObject> bodies;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == kEventsPlan) bodies.append(request.json());
    return bodies;
  }
  // Lets inotify, the stream's latency and any timers run without moving the clock.
  void settle() {
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  ManualClock clock;
  std::unique_ptr<PersonaFolderSyncer> syncer;
  QString folder;
  int rounds = 0;
};

TEST_F(PersonaSyncEventsTest, OneSaveGivesOneRoundAfterTheDebounceAndGitChangesNone) {
  writePersonaSyncFile(folder + "/.git/HEAD", "ref: refs/heads/main");
  writePersonaSyncFile(folder + "/.git/objects/ab/cd", "blob");
  writePersonaSyncFile(folder + "/node_modules/x/readme.md", "dep");
  settle();
  clock.advanceMSecs(200'000);
  settle();
  EXPECT_EQ(rounds, 1);

  writePersonaSyncFile(folder + "/notes.md", "second version");
  settle();
  EXPECT_EQ(rounds, 1) << "the burst is still within its quiet time";
  clock.advanceMSecs(10'001);
  ASSERT_TRUE(waitUntil([&] { return rounds == 2; }));
  settle();
  EXPECT_EQ(rounds, 2);
  const QList<QJsonObject> bodies = plans();
  ASSERT_EQ(bodies.size(), 2);
  EXPECT_FALSE(bodies[1].value("full").toBool());
  ASSERT_EQ(bodies[1].value("files").toArray().size(), 1);
  EXPECT_EQ(bodies[1].value("files").toArray()[0].toObject().value("rel_path").toString(),
            "notes.md");
}

TEST_F(PersonaSyncEventsTest, ARemovedRootIsFlaggedAndGetsAFullRoundAtOnce) {
  FolderEvents events(50);
  QList<FolderEvents::Batch> batches;
  QObject::connect(&events, &FolderEvents::events,
                   [&batches](const FolderEvents::Batch& batch) { batches.append(batch); });
  const QString other = temporaryHome() + "/Other";
  QDir().mkpath(other + "/sub");
  ASSERT_TRUE(events.start(other));
  const quint64 before = FolderEvents::currentEventId();
  QDir(other).removeRecursively();
  ASSERT_TRUE(waitUntil([&] {
    for (const FolderEvents::Batch& batch : batches) {
      for (qsizetype i = 0; i < batch.paths.size(); ++i)
        if (batch.paths[i] == other && (batch.flags[i] & FolderEvents::rootChanged)) return true;
    }
    return false;
  }));
  EXPECT_GT(batches.last().lastEventId, before);

  // The bound folder's removal: a full round now, no debounce (the clock never moves).
  QDir(folder).removeRecursively();
  ASSERT_TRUE(waitUntil([&] { return rounds == 2; }));
  const QList<QJsonObject> bodies = plans();
  ASSERT_EQ(bodies.size(), 2);
  EXPECT_TRUE(bodies[1].value("root_missing").toBool());
}

// Hidden and dependency folders are never watched, and nothing below them reaches a batch;
// the folders that exist at the start are watched by a walk that reports its end.
TEST_F(PersonaSyncEventsTest, TheWatchLeavesHiddenAndDependencyFoldersOut) {
  const QString root = temporaryHome() + "/Project";
  for (const char* made :
       {"src/app", "Docs", "node_modules/pkg/lib", ".git/objects", "venv/bin", "Site-Packages/x"})
    QDir().mkpath(root + "/" + made);
  FolderEvents events(20);
  QStringList seen;
  bool walked = false;
  QObject::connect(&events, &FolderEvents::batch,
                   [&seen](const QStringList& paths) { seen += paths; });
  QObject::connect(&events, &FolderEvents::treeWatched, [&walked] { walked = true; });
  ASSERT_TRUE(events.start(root));
  ASSERT_TRUE(waitUntil([&] { return walked; }));
  EXPECT_EQ(events.watchCount(), 4) << "the root, src, src/app and Docs";

  writePersonaSyncFile(root + "/node_modules/pkg/lib/index.js", "x");
  writePersonaSyncFile(root + "/.git/objects/ab", "x");
  QDir().mkpath(root + "/src/app/new/deeper");
  writePersonaSyncFile(root + "/src/app/new/deeper/notes.md", "x");
  ASSERT_TRUE(waitUntil([&] { return seen.contains(root + "/src/app/new/deeper/notes.md"); }))
      << seen.join(' ').toStdString();
  for (const QString& path : seen) {
    EXPECT_FALSE(path.contains("node_modules/")) << path.toStdString();
    EXPECT_FALSE(path.contains(".git/")) << path.toStdString();
  }
  EXPECT_EQ(events.watchCount(), 6) << "folders that arrive are watched too";
}

// Whether a batch so far names `path`, with `flag` when one is given.
bool flagged(const QList<FolderEvents::Batch>& batches, const QString& path, quint32 flag = 0) {
  for (const FolderEvents::Batch& batch : batches)
    for (qsizetype i = 0; i < batch.paths.size(); ++i)
      if (batch.paths[i] == path && (flag == 0 || (batch.flags[i] & flag))) return true;
  return false;
}

// More changes than the kernel's queue holds, made while the thread reads none: the batch says
// events were lost, at the root, so a watcher scans it all.
TEST_F(PersonaSyncEventsTest, AnOverflowingQueueIsFlaggedAtTheRoot) {
  const QString root = temporaryHome() + "/Busy";
  QDir().mkpath(root);
  FolderEvents events(20);
  QList<FolderEvents::Batch> batches;
  bool walked = false;
  QObject::connect(&events, &FolderEvents::events,
                   [&batches](const FolderEvents::Batch& batch) { batches.append(batch); });
  QObject::connect(&events, &FolderEvents::treeWatched, [&walked] { walked = true; });
  ASSERT_TRUE(events.start(root));
  ASSERT_TRUE(waitUntil([&] { return walked; }));
  QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
  ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
  const int limit = limitFile.readAll().trimmed().toInt();
  ASSERT_GT(limit, 0);
  // Each new file is at least its creation and its close after writing.
  for (int i = 0; i < limit / 2 + 64; ++i) {
    QFile file(root + QStringLiteral("/f%1").arg(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(waitUntil([&] { return flagged(batches, root, FolderEvents::eventsDropped); }));
}

// A folder whose watch cannot be added (here its path is longer than the system takes) is named
// in a batch for a scan of its own, and the rest of the tree is still watched.
TEST_F(PersonaSyncEventsTest, AFolderThatCannotBeWatchedIsFlaggedForAScan) {
  const QString root = temporaryHome() + "/Deep";
  QDir().mkpath(root + "/Shallow");
  // Folders of long names down to one whose own path is still shorter than PATH_MAX, made
  // through descriptors; its child's path is longer.
  const QString segment(200, QLatin1Char('d'));
  QString parent = root;
  int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  while (parent.size() + 1 + segment.size() < PATH_MAX - 1) {
    ASSERT_EQ(::mkdirat(fd, QFile::encodeName(segment).constData(), 0755), 0);
    const int child = ::openat(fd, QFile::encodeName(segment).constData(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(child, 0);
    fd = child;
    parent += QLatin1Char('/') + segment;
  }
  const QString longName(250, QLatin1Char('x'));
  ASSERT_EQ(::mkdirat(fd, QFile::encodeName(longName).constData(), 0755), 0);
  const QString unwatchable = parent + QLatin1Char('/') + longName;
  ASSERT_GE(unwatchable.size(), PATH_MAX);

  FolderEvents events(20);
  QList<FolderEvents::Batch> batches;
  QObject::connect(&events, &FolderEvents::events,
                   [&batches](const FolderEvents::Batch& batch) { batches.append(batch); });
  ASSERT_TRUE(events.start(root));
  EXPECT_TRUE(
      waitUntil([&] { return flagged(batches, unwatchable, FolderEvents::mustScanSubdirs); }));
  writePersonaSyncFile(root + "/Shallow/notes.md", "x");
  EXPECT_TRUE(waitUntil([&] { return flagged(batches, root + "/Shallow/notes.md"); }));
  events.stop();
  // The folder whose path the system refuses goes through its parent's descriptor, so that the
  // test's home can be removed by path.
  EXPECT_EQ(::unlinkat(fd, QFile::encodeName(longName).constData(), AT_REMOVEDIR), 0);
  ::close(fd);
}

// A persona-local answer is read whole into memory, so one past the size cap is cut off and
// counts as no answer.
TEST_F(PersonaSyncEventsTest, AnAnswerPastTheSizeCapIsCutOff) {
  const QByteArray huge = "{\"code\":0,\"data\":{\"pad\":\"" +
                          QByteArray(ReplySizeCap::defaultMaxBytes + 1, 'x') + "\"}}";
  fake.on("GET", "/client/persona/local/bindings", FakeReply::raw(200, huge, "application/json"));
  PersonaLocalClient client(*endpoint, session);
  std::optional<PersonaLocalWire> answer;
  client.listBindings([&answer](const PersonaLocalWire& wire) { answer = wire; });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(answer->ok);
  EXPECT_TRUE(answer->message.contains("上限")) << answer->message.toStdString();
}

}  // namespace
