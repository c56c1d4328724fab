// The folder sync against the fake service in the test's HOME: sign-in lists the bindings,
// a new watch gets a full round whose plan, uploads (two at a time) and pushes are checked,
// the ledger lands beside the app's data (0600); every way a round can end; and whatever the
// service answers, nothing in the bound folder is created, changed or deleted.
#include "PersonaSyncTestFiles.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/projects/CriteriaFolderWatcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = PersonaFolderRound::Outcome::Kind;
const QString kBindings = QStringLiteral("/client/persona/local/bindings");
const QString kPlan = QStringLiteral("/client/persona/local/bindings/7/plan");
const QString kFile = QStringLiteral("/client/persona/local/bindings/7/file");

// Every entry below `root` (links not followed) with its type, mode, size, time and bytes.
QByteArray syncTreeDigest(const QString& root) {
  QStringList lines;
  QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    QByteArray content;
    if (S_ISREG(info.st_mode)) {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    }
    lines.append(QStringLiteral("%1 %2 %3 %4.%5 %6")
                     .arg(QDir(root).relativeFilePath(path))
                     .arg(info.st_mode)
                     .arg(info.st_size)
                     .arg(info.st_mtim.tv_sec)
                     .arg(info.st_mtim.tv_nsec)
                     .arg(QString::fromLatin1(
                         QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())));
  }
  lines.sort();
  return QCryptographicHash::hash(lines.join('\n').toUtf8(), QCryptographicHash::Sha256);
}

QJsonObject bindingRow(qint64 id, const QString& root, QJsonValue thisDevice = true) {
  QJsonObject row{{"bindingId", id}, {"rootPath", root}, {"status", "active"}};
  if (!thisDevice.isUndefined()) row.insert("isThisDevice", thisDevice);
  return row;
}

FakeReply planAnswer(const QStringList& upload, const QString& status = "active") {
  QJsonArray rows;
  for (const QString& path : upload)
    rows.append(QJsonObject{{"rel_path", path}, {"reason", "new"}});
  return FakeReply::envelope(QJsonObject{{"status", status}, {"upload", rows}});
}

FakeReply detailReply(int status, const QString& reason, const QString& message) {
  return FakeReply::json(
      QJsonObject{{"detail", QJsonObject{{"reason", reason}, {"message", message}}}}, status);
}

class PersonaSyncRoundsTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    root = temporaryHome() + "/Documents/Notes";
    QDir().mkpath(root);
    ledgers = temporaryHome() + "/.local/share/Velto/persona_local";
  }

  void makeSyncer(PersonaFolderSyncer::Environment environment = {}) {
    PersonaFolderSyncer::Timings timings;
    timings.eventLatencyMSecs = 50;
    timings.debounceQuietMSecs = 200;
    timings.debounceCapMSecs = 1000;
    timings.settleMSecs = 20;
    if (!environment.owner) environment.owner = config.get();
    if (!environment.deviceName) {
      environment.deviceName = [](QObject*, std::function<void(const QString&)> done) {
        done(QStringLiteral("Anna's Laptop"));
      };
    }
    syncer =
        std::make_unique<PersonaFolderSyncer>(*endpoint, session, PersonaLocalLedgerStore(ledgers),
                                              Clock::system(), timings, environment);
    QObject::connect(syncer.get(), &PersonaFolderSyncer::localFolderChanged,
                     [this](const QJsonObject& payload) { pushes.append(payload); });
    QObject::connect(syncer.get(), &PersonaFolderSyncer::roundEnded,
                     [this](qint64, Kind kind) { ends.append(kind); });
    syncer->start();
  }

  void listBindings(const QJsonArray& rows, QJsonValue maxFileMb = QJsonValue::Undefined) {
    QJsonObject data{{"bindings", rows}};
    if (!maxFileMb.isUndefined()) data.insert("maxFileMb", maxFileMb);
    fake.on("GET", kBindings, FakeReply::envelope(data));
  }

  // As the persona page's picker leaves it: this computer picked `folder` for `id`.
  void picked(qint64 id, const QString& folder) {
    PersonaPickedRoots(ledgers).remember(id, canonicalFolderPath(folder));
  }

  // Signs in with binding 7 on `root` and waits for its first round to end.
  Kind signInAndRound() {
    picked(7, root);
    listBindings({bindingRow(7, root)});
    makeSyncer();
    syncer->setAuthenticated(true);
    EXPECT_TRUE(waitUntil([&] { return !ends.isEmpty(); }));
    return ends.value(0, Kind::failed);
  }

  QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) found.append(request);
    return found;
  }
  QStringList pushKinds() const {
    QStringList kinds;
    for (const QJsonObject& push : pushes) kinds.append(push.value("kind").toString());
    return kinds;
  }
  std::optional<QJsonObject> ledger(qint64 id = 7) const {
    QFile file(ledgers + QStringLiteral("/binding-%1.json").arg(id));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<PersonaFolderSyncer> syncer;
  QString root;
  QString ledgers;
  QList<QJsonObject> pushes;
  QList<Kind> ends;
};

TEST_F(PersonaSyncRoundsTest, AFullRoundPostsThePlanUploadsTwoAtATimeAndKeepsTheLedger) {
  writePersonaSyncFile(root + "/a.md", "alpha");
  writePersonaSyncFile(root + "/sub/b.txt", "bravo!");
  writePersonaSyncFile(root + "/sub/c.pdf", "%PDF-1");
  writePersonaSyncFile(root + "/.env", "TOKEN=1");
  writePersonaSyncFile(root + "/photo.png", "png");
  writePersonaSyncFile(root + "/.git/config", "[core]");
  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  fake.on("POST", kPlan, planAnswer({"a.md", "sub/b.txt", "sub/c.pdf"}));
  fake.on("PUT", kFile, [&](const RecordedRequest&) {
    const int now = ++inFlight;
    mostInFlight = std::max(mostInFlight.load(), now);
    // An upload that takes a while: a third started too soon would overlap the first two.
    QThread::msleep(150);
    --inFlight;
    return FakeReply::envelope(QJsonObject{{"ok", true}});
  });
  const QByteArray before = syncTreeDigest(root);

  ASSERT_EQ(signInAndRound(), Kind::done);

  const QList<RecordedRequest> plans = requestsTo("POST", kPlan);
  ASSERT_EQ(plans.size(), 1);
  const QJsonObject body = plans[0].json();
  EXPECT_TRUE(body.value("full").toBool());
  QStringList reported;
  for (const QJsonValue& file : body.value("files").toArray()) {
    reported.append(file.toObject().value("rel_path").toString());
    EXPECT_EQ(file.toObject().value("sha256").toString().size(), 64);
  }
  EXPECT_EQ(reported, (QStringList{"a.md", "sub/b.txt", "sub/c.pdf"}));
  // Files never uploaded go out as counts: their names stay here.
  EXPECT_EQ(body.value("client_skipped").toArray(), QJsonArray());
  EXPECT_EQ(body.value("client_skipped_counts").toObject(),
            (QJsonObject{{"secret", 1}, {"unsupported_type", 1}}));
  EXPECT_EQ(body.value("client_skipped_total").toInt(), 2);
  EXPECT_FALSE(plans[0].body.contains(".env"));
  EXPECT_FALSE(plans[0].body.contains("photo.png"));
  EXPECT_FALSE(body.contains("removed"));

  const QList<RecordedRequest> uploads = requestsTo("PUT", kFile);
  ASSERT_EQ(uploads.size(), 3);
  QStringList sent;
  for (const RecordedRequest& upload : uploads) {
    sent.append(upload.query.queryItemValue("rel_path", QUrl::FullyDecoded));
    EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
  }
  sent.sort();
  EXPECT_EQ(sent, (QStringList{"a.md", "sub/b.txt", "sub/c.pdf"}));
  EXPECT_EQ(uploads[0].body.isEmpty(), false);
  EXPECT_EQ(mostInFlight.load(), 2);

  QList<int> progress;
  for (const QJsonObject& push : pushes) {
    EXPECT_EQ(push.value("bindingId").toInt(), 7);
    if (push.value("kind") == "progress") {
      progress.append(push.value("done").toInt());
      EXPECT_EQ(push.value("total").toInt(), 3);
    }
  }
  EXPECT_EQ(progress, (QList<int>{0, 1, 2, 3}));
  EXPECT_EQ(pushes.last().value("kind").toString(), "synced");
  EXPECT_EQ(pushes.last().value("message").toString(), "传了 3 份");

  const std::optional<QJsonObject> saved = ledger();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->value("rootPath").toString(), root);
  EXPECT_EQ(saved->value("files").toObject().keys(),
            (QStringList{"a.md", "sub/b.txt", "sub/c.pdf"}));
  EXPECT_TRUE(saved->contains("lastEventId"));
  EXPECT_EQ(QFile::permissions(ledgers + "/binding-7.json"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_EQ(syncTreeDigest(root), before);

  // Nothing changed since: a change-driven round sends nothing and pushes nothing.
  pushes.clear();
  syncer->requestRound(7, PersonaLocalSyncKind::incremental);
  ASSERT_TRUE(waitUntil([&] { return ends.size() == 2; }));
  EXPECT_EQ(ends[1], Kind::done);
  EXPECT_EQ(requestsTo("POST", kPlan).size(), 1);
  EXPECT_TRUE(pushes.isEmpty());
}

// What the folder's .gitignore files leave out is neither reported nor counted: the root's
// patterns at every depth, anchored ones at the root only, folder patterns for folders, and a
// deeper file's "!" bringing back in its folder alone; a file that is not UTF-8 says nothing.
TEST_F(PersonaSyncRoundsTest, WhatTheGitignoreFilesLeaveOutIsNeverReported) {
  writePersonaSyncFile(root + "/.gitignore", "build/\n/drafts\n*.txt\n");
  writePersonaSyncFile(root + "/sub/.gitignore", "!keep.txt\n");
  writePersonaSyncFile(root + "/latin/.gitignore", "\xff*.md\n");
  for (const char* path :
       {"a.md", "build/x.md", "sub/build/y.md", "drafts/d.md", "sub/drafts/e.md", "notes.txt",
        "sub/keep.txt", "sub/other.txt", "other/keep.txt", "latin/z.md", "build.md"})
    writePersonaSyncFile(root + u'/' + QString::fromLatin1(path), "text");
  fake.on("POST", kPlan, planAnswer({}));

  ASSERT_EQ(signInAndRound(), Kind::done);

  const QList<RecordedRequest> plans = requestsTo("POST", kPlan);
  ASSERT_EQ(plans.size(), 1);
  const QJsonObject body = plans[0].json();
  QStringList reported;
  for (const QJsonValue& file : body.value("files").toArray())
    reported.append(file.toObject().value("rel_path").toString());
  reported.sort();
  EXPECT_EQ(reported,
            (QStringList{"a.md", "build.md", "latin/z.md", "sub/drafts/e.md", "sub/keep.txt"}));
  EXPECT_EQ(body.value("client_skipped_total").toInt(), 0);
}

struct RoundEnd {
  const char* name;
  std::function<void(FakeService&)> script;
  bool removeRoot;
  Kind outcome;
  QStringList pushed;  // kinds
  bool ledgerLeft;     // a binding that is gone takes its ledger with it
  bool stillWatched;
};

TEST_F(PersonaSyncRoundsTest, EveryEndOfARoundLeavesTheFolderAsItWas) {
  const QList<RoundEnd> table = {
      {"root missing",
       [](FakeService& f) { f.on("POST", kPlan, planAnswer({})); },
       true,
       Kind::needsFull,
       {"error"},
       false,
       true},
      {"root missing, binding gone",
       [](FakeService& f) { f.on("POST", kPlan, detailReply(404, "gone", "没有这个关联")); },
       true,
       Kind::gone,
       {"status"},
       false,
       false},
      {"plan refused as another device's",
       [](FakeService& f) { f.on("POST", kPlan, detailReply(403, "device_required", "换设备了")); },
       false,
       Kind::gone,
       {"status"},
       false,
       false},
      {"plan failed",
       [](FakeService& f) { f.on("POST", kPlan, FakeReply::raw(500, "<html>")); },
       false,
       Kind::failed,
       {"error"},
       false,
       true},
      {"paused answer",
       [](FakeService& f) { f.on("POST", kPlan, planAnswer({}, "paused")); },
       false,
       Kind::needsFull,
       {"error"},
       false,
       true},
      {"active, nothing to upload",
       [](FakeService& f) { f.on("POST", kPlan, planAnswer({})); },
       false,
       Kind::done,
       {"synced"},
       true,
       true},
      {"upload paused",
       [](FakeService& f) {
         f.on("POST", kPlan, planAnswer({"a.md", "b.md", "c.md"}));
         f.on("PUT", kFile, detailReply(409, "binding_paused", "暂停了"));
       },
       false,
       Kind::needsFull,
       {"progress", "error"},
       true,
       true},
      {"upload gone",
       [](FakeService& f) {
         f.on("POST", kPlan, planAnswer({"a.md"}));
         f.on("PUT", kFile, detailReply(404, "x", "没了"));
       },
       false,
       Kind::gone,
       {"progress", "status"},
       false,
       false},
  };
  for (const RoundEnd& row : table) {
    SCOPED_TRACE(row.name);
    QDir(root).removeRecursively();
    QDir(ledgers).removeRecursively();
    QDir().mkpath(root);
    writePersonaSyncFile(root + "/a.md", "a");
    writePersonaSyncFile(root + "/b.md", "b");
    writePersonaSyncFile(root + "/c.md", "c");
    // The newest route answers, so each row's script replaces the one before.
    row.script(fake);
    if (row.removeRoot) QDir(root).removeRecursively();
    const QByteArray before = syncTreeDigest(root);
    pushes.clear();
    ends.clear();

    EXPECT_EQ(signInAndRound(), row.outcome);

    EXPECT_EQ(pushKinds(), row.pushed);
    EXPECT_EQ(ledger().has_value(), row.ledgerLeft);
    EXPECT_EQ(syncer->watchedIds().contains(7), row.stillWatched);
    EXPECT_EQ(syncTreeDigest(root), before);
    if (row.removeRoot) {
      const QJsonObject body = requestsTo("POST", kPlan).last().json();
      EXPECT_EQ(body,
                (QJsonObject{{"full", true}, {"files", QJsonArray()}, {"root_missing", true}}));
    }
    syncer.reset();
  }
}

TEST_F(PersonaSyncRoundsTest, UploadsOnlyRegularFilesBeneathTheRootAsTheyWereHashed) {
  const QString outside = temporaryHome() + "/secret.md";
  writePersonaSyncFile(outside, "outside the folder");
  writePersonaSyncFile(root + "/keep.md", "kept");
  writePersonaSyncFile(root + "/grows.md", "v1");
  writePersonaSyncFile(root + "/swapped.md", "inside");
  writePersonaSyncFile(root + "/dir/x.md", "inside");
  // Outside twins of the same size; they get the same times below, so only where they are
  // tells them apart.
  writePersonaSyncFile(temporaryHome() + "/elsewhere/x.md", "OUTSDE");
  writePersonaSyncFile(temporaryHome() + "/twin.md", "OUTSDE");
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(root + "/link.md").constData()),
            0);
  ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/up").constData()), 0);
  fake.on("POST", kPlan, [&](const RecordedRequest&) {
    // Between hashing and upload one file changes, one becomes a link out of the folder, and
    // a folder is swapped for a link to another one.
    writePersonaSyncFile(root + "/grows.md", "v2 is longer");
    const auto sameTimes = [](const QString& from, const QString& to) {
      struct stat info {};
      ::stat(QFile::encodeName(from).constData(), &info);
      const timespec times[2] = {info.st_atim, info.st_mtim};
      ::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0);
    };
    sameTimes(root + "/swapped.md", temporaryHome() + "/twin.md");
    sameTimes(root + "/dir/x.md", temporaryHome() + "/elsewhere/x.md");
    QFile::remove(root + "/swapped.md");
    ::symlink(QFile::encodeName(temporaryHome() + "/twin.md").constData(),
              QFile::encodeName(root + "/swapped.md").constData());
    QDir(root + "/dir").removeRecursively();
    ::symlink(QFile::encodeName(temporaryHome() + "/elsewhere").constData(),
              QFile::encodeName(root + "/dir").constData());
    return planAnswer({"keep.md", "grows.md", "link.md", "up/secret.md", "swapped.md", "dir/x.md"});
  });
  fake.on("PUT", kFile, FakeReply::envelope(QJsonObject{}));

  ASSERT_EQ(signInAndRound(), Kind::done);

  QStringList reported;
  for (const QJsonValue& file : requestsTo("POST", kPlan).value(0).json().value("files").toArray())
    reported.append(file.toObject().value("rel_path").toString());
  EXPECT_EQ(reported, (QStringList{"dir/x.md", "grows.md", "keep.md", "swapped.md"}));
  const QList<RecordedRequest> uploads = requestsTo("PUT", kFile);
  ASSERT_EQ(uploads.size(), 1);
  EXPECT_EQ(uploads[0].query.queryItemValue("rel_path", QUrl::FullyDecoded), "keep.md");
  EXPECT_EQ(uploads[0].body, "kept");
  EXPECT_EQ(pushes.last().value("message").toString(), "传了 1 份，5 份这次没传上，下一轮再试");
  // The changed file is retried by the next round as a new one: out of the ledger now.
  EXPECT_EQ(ledger()->value("files").toObject().keys(), (QStringList{"keep.md"}));
}

TEST_F(PersonaSyncRoundsTest, AListWithoutBindingsKeepsTheWatchesAndAStoppedRoundWritesNothing) {
  writePersonaSyncFile(root + "/a.md", "a");
  // The plan answer waits until the watch is stopped.
  QSemaphore unbound;
  fake.on("POST", kPlan, [&](const RecordedRequest&) {
    unbound.tryAcquire(1, 5000);
    return planAnswer({});
  });
  picked(7, root);
  listBindings({bindingRow(7, root)}, 50);
  makeSyncer();
  syncer->setAuthenticated(true);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", kPlan).size() == 1; }));
  EXPECT_EQ(syncer->maxBytes(), 50 * 1048576);
  syncer->handleBridgeMessage("persona.localFolder.unbind", {{"bindingId", " 7 "}});
  EXPECT_EQ(pushes.last(), (QJsonObject{{"kind", "status"}, {"watching", ""}}));
  unbound.release();
  // Long enough for a round that missed the stop to scan, plan and write its ledger.
  waitUntil([] { return false; }, std::chrono::milliseconds(700));
  EXPECT_FALSE(ledger().has_value());
  EXPECT_TRUE(ends.isEmpty());

  // An ok answer that lacks the list stops nothing and deletes no ledger.
  fake.on("POST", kBindings, FakeReply::envelope(bindingRow(8, root, QJsonValue::Undefined)));
  fake.on("POST", "/client/persona/local/bindings/8/plan", planAnswer({}));
  syncer->bindFolder(root);
  ASSERT_TRUE(waitUntil([&] { return syncer->watchedIds().contains(8) && !ends.isEmpty(); }));
  ASSERT_TRUE(ledger(8).has_value());
  EXPECT_EQ(
      requestsTo("POST", kBindings).last().json(),
      (QJsonObject{{"root_path", root}, {"platform", "mac"}, {"device_name", "Anna's Laptop"}}));
  fake.on("GET", kBindings, FakeReply::envelope(QJsonObject{{"maxFileMb", 1}}));
  const qsizetype lists = requestsTo("GET", kBindings).size();
  syncer->reconcileAll("定时");
  ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", kBindings).size() == lists + 1; }));
  waitUntil([&] { return ends.size() >= 2; });
  EXPECT_EQ(syncer->watchedIds(), (QList<qint64>{8}));
  EXPECT_TRUE(ledger(8).has_value());
  EXPECT_EQ(syncer->maxBytes(), 50 * 1048576);

  // Sync-now of a binding this device does not watch, after a list that failed: its reason.
  fake.on("GET", kBindings, FakeReply::raw(503, "{\"detail\":\"维护中\"}"));
  pushes.clear();
  syncer->handleBridgeMessage("persona.localFolder.syncNow", {{"bindingId", "12.0"}});
  ASSERT_TRUE(waitUntil([&] { return !pushes.isEmpty(); }));
  EXPECT_EQ(pushes.last(),
            (QJsonObject{{"kind", "error"}, {"bindingId", 12}, {"message", "维护中"}}));
}

TEST_F(PersonaSyncRoundsTest, OnlyAFolderPickedOnThisComputerIsReadWhateverTheListSays) {
  writePersonaSyncFile(root + "/a.md", "a");
  writePersonaSyncFile(temporaryHome() + "/Desktop/passwords.txt", "hunter2");
  writePersonaSyncFile(temporaryHome() + "/.ssh/notes.md", "keys");
  const QString elsewhere = temporaryHome() + "/Documents/Other";
  writePersonaSyncFile(elsewhere + "/b.md", "b");
  // Even a record naming them cannot make these roots bindable.
  picked(1, temporaryHome());
  picked(2, "/");
  picked(3, temporaryHome() + "/.ssh");
  // Picked here, but for another binding id; and the listed root of 6 is not the picked one.
  picked(5, elsewhere);
  picked(6, root);
  listBindings({bindingRow(1, temporaryHome()), bindingRow(2, "/"),
                bindingRow(3, temporaryHome() + "/.ssh"), bindingRow(4, elsewhere),
                bindingRow(6, elsewhere), bindingRow(7, root)});
  fake.on("POST", "/client/persona/local/bindings/7/plan", planAnswer({}));
  picked(7, root);
  PersonaFolderSyncer::Environment environment;
  environment.isProtectedLocation = [home = temporaryHome()](const QString& canonical) {
    return canonical == home + "/.ssh" || canonical.startsWith(home + "/.ssh/");
  };
  const LogCapture log("PersonaLocal");
  makeSyncer(environment);
  syncer->setAuthenticated(true);
  ASSERT_TRUE(waitUntil([&] { return !ends.isEmpty(); }));

  EXPECT_EQ(syncer->watchedIds(), (QList<qint64>{7}));
  for (const RecordedRequest& request : fake.requests()) {
    EXPECT_TRUE(request.path == kBindings || request.path == kPlan) << request.path.toStdString();
    EXPECT_FALSE(request.body.contains("passwords")) << request.path.toStdString();
  }
  EXPECT_EQ(log.messages().filter("不同步服务端列出的").size(), 5);
  // A second list names them again: no new line, still nothing read.
  syncer->reconcileAll("定时");
  ASSERT_TRUE(waitUntil([&] { return ends.size() == 2; }));
  EXPECT_EQ(log.messages().filter("不同步服务端列出的").size(), 5);
  EXPECT_EQ(syncer->watchedIds(), (QList<qint64>{7}));

  // The picker refuses the same roots before asking the service.
  const qsizetype binds = requestsTo("POST", kBindings).size();
  for (const QString& folder : {temporaryHome(), QStringLiteral("/"), temporaryHome() + "/.ssh",
                                QFileInfo(temporaryHome()).path()}) {
    SCOPED_TRACE(folder.toStdString());
    pushes.clear();
    syncer->bindFolder(folder);
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].value("kind").toString(), "error");
    EXPECT_TRUE(pushes[0].value("message").toString().startsWith("没能关联这个文件夹："));
  }
  EXPECT_EQ(requestsTo("POST", kBindings).size(), binds);
  // The record of binding 5, which the list no longer names, is gone.
  EXPECT_EQ(syncer->pickedRoots().ids(), (QList<qint64>{1, 2, 3, 6, 7}));
  EXPECT_EQ(QFile::permissions(ledgers + "/picked_roots.json"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// A picked root that the list names through a link is checked by where the link leads; every
// later round reads that checked folder, not whatever the link leads to by then.
TEST_F(PersonaSyncRoundsTest,
       ARootListedThroughALinkIsReadWhereItWasCheckedWhateverTheLinkLaterNames) {
  writePersonaSyncFile(root + "/a.md", "a");
  const QString elsewhere = temporaryHome() + "/Documents/Elsewhere";
  writePersonaSyncFile(elsewhere + "/b.md", "secret");
  const QString link = temporaryHome() + "/notes-link";
  ASSERT_TRUE(QFile::link(root, link));
  const auto cleanUp = qScopeGuard([&] {
    QFile::remove(link);
    QDir(elsewhere).removeRecursively();
  });
  picked(7, root);
  listBindings({bindingRow(7, link)});
  fake.on("POST", kPlan, planAnswer({}));
  makeSyncer();
  syncer->setAuthenticated(true);
  ASSERT_TRUE(waitUntil([&] { return ends.size() == 1; }));
  ASSERT_EQ(syncer->watchedIds(), (QList<qint64>{7}));

  // The link now leads to the folder above, which holds another folder never picked.
  ASSERT_TRUE(QFile::remove(link));
  ASSERT_TRUE(QFile::link(temporaryHome() + "/Documents", link));
  writePersonaSyncFile(root + "/c.md", "c");
  ASSERT_TRUE(waitUntil([&] { return ends.size() == 2; }));
  const QList<RecordedRequest> plans = requestsTo("POST", kPlan);
  ASSERT_EQ(plans.size(), 2);
  EXPECT_FALSE(plans[1].body.contains("b.md")) << plans[1].body.toStdString();
  EXPECT_TRUE(plans[1].body.contains("c.md")) << plans[1].body.toStdString();
  for (const RecordedRequest& request : fake.requests())
    EXPECT_FALSE(request.body.contains("secret")) << request.path.toStdString();
}

// The fake answers `method path` only once the test lets it, so the account can change while
// the answer is out.
struct HeldAnswer {
  QSemaphore release;
  std::atomic<int> asked{0};
};

TEST_F(PersonaSyncRoundsTest, AListOrBindAnswerForAnAccountThatSignedOutIsDropped) {
  writePersonaSyncFile(root + "/a.md", "a");
  const QString other = temporaryHome() + "/Documents/Other";
  writePersonaSyncFile(other + "/b.md", "b");
  picked(7, root);
  picked(9, other);
  fake.on("POST", kPlan, planAnswer({"a.md"}));
  fake.on("POST", "/client/persona/local/bindings/9/plan", planAnswer({}));
  HeldAnswer held;
  fake.on("GET", kBindings, [&](const RecordedRequest&) {
    // The first account's list waits; the next account's comes at once.
    if (held.asked++ == 0) {
      held.release.acquire();
      return FakeReply::envelope(QJsonObject{{"bindings", QJsonArray{bindingRow(7, root)}}});
    }
    return FakeReply::envelope(QJsonObject{{"bindings", QJsonArray{bindingRow(9, other)}}});
  });
  const LogCapture log("PersonaLocal");
  makeSyncer();
  syncer->setAuthenticated(true);
  ASSERT_TRUE(waitUntil([&] { return held.asked == 1; }));
  // Signed out, and at once signed in as another user, whose binding 9 is watched.
  config->advanceOwner();
  syncer->setAuthenticated(false);
  syncer->setAuthenticated(true);
  ASSERT_TRUE(waitUntil([&] { return !ends.isEmpty(); }));
  ASSERT_EQ(syncer->watchedIds(), (QList<qint64>{9}));
  ASSERT_TRUE(ledger(9).has_value());
  held.release.release();
  ASSERT_TRUE(
      waitUntil([&] { return !log.messages().filter("已经退出或换了账号，丢弃").isEmpty(); }));
  EXPECT_EQ(syncer->watchedIds(), (QList<qint64>{9}));
  EXPECT_TRUE(ledger(9).has_value());
  EXPECT_TRUE(requestsTo("POST", kPlan).isEmpty());
  EXPECT_TRUE(requestsTo("PUT", kFile).isEmpty());

  // A bind whose answer comes after the sign-out starts nothing and remembers nothing.
  HeldAnswer bind;
  fake.on("POST", kBindings, [&](const RecordedRequest&) {
    ++bind.asked;
    bind.release.acquire();
    return FakeReply::envelope(bindingRow(12, root, QJsonValue::Undefined));
  });
  syncer->bindFolder(root);
  ASSERT_TRUE(waitUntil([&] { return bind.asked == 1; }));
  config->advanceOwner();
  syncer->setAuthenticated(false);
  bind.release.release();
  ASSERT_TRUE(waitUntil([&] {
    return log.messages().filter("关联文件夹的回复到的时候已经退出或换了账号").size() == 1;
  }));
  EXPECT_TRUE(syncer->watchedIds().isEmpty());
  EXPECT_FALSE(syncer->pickedRoots().ids().contains(12));
  EXPECT_TRUE(requestsTo("POST", "/client/persona/local/bindings/12/plan").isEmpty());
}

}  // namespace
