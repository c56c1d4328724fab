// Automatic criteria runs on a real folder against the fake service, with a clock the test
// moves and a stand-in for the scheduled tasks' hold on folders: which requests run, what is
// withdrawn, absorbed and put back, and what the folder's state file and status line say.
#include "core/LoggedText.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "workspace/projects/CriteriaAutoExtract.h"
#include "workspace/projects/CriteriaExtractor.h"
#include "workspace/projects/CriteriaNotices.h"
#include "workspace/projects/ProjectCriteriaStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <utime.h>

namespace {

using Basis = ProjectCriteriaStore::Basis;
using Report = CriteriaAutoExtract::Report;

FakeReply criteriaReply(const QString& text, const QString& source, const QString& quote) {
  return FakeReply::json(QJsonObject{
      {"code", 0},
      {"data", QJsonObject{{"criteria", QJsonArray{QJsonObject{{"text", text},
                                                               {"source_path", source},
                                                               {"source_quote", quote},
                                                               {"basis", "quoted"}}}}}}});
}

class CriteriaAutoExtractTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(rig.startRig());
    rig.makeClient();
    extractor = std::make_unique<CriteriaExtractor>(
        rig.client->session(), *rig.client, [] { return QStringLiteral("王敏"); }, std::nullopt);
    autoExtract = std::make_unique<CriteriaAutoExtract>(
        [this](const QString& folder, const std::optional<QSet<QString>>& only,
               CriteriaAutoExtract::Completion done) { extractor->run(folder, only, done); },
        [this](const QString& folder) { return held.load() && folder == dir.path(); }, rig.clock,
        criteriaNotices);
    QObject::connect(&criteriaNotices, &CriteriaNotices::criteriaDidChange, &receiver,
                     [this](const QString& folder) {
                       if (folder == dir.path()) ++notices;
                     });
  }

  void write(const QString& rel, const QByteArray& bytes, qint64 mtime) const {
    QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
    QFile file(dir.filePath(rel));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const struct utimbuf times { time_t(mtime), time_t(mtime) };
    ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(rel)).constData(), &times), 0);
  }
  // Waits until every request made so far has been decided.
  void settle() {
    Completion<> done;
    autoExtract->afterPending(done.receiver());
    ASSERT_TRUE(done.wait());
  }
  // Waits for the next notice of the folder.
  bool noticed(int count) {
    return waitUntil([&] { return notices >= count; }, std::chrono::seconds(10));
  }
  void seedCriteria() {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    ProjectCriteriaStore::merge(
        dir.path(),
        {{"账期不超过 90 天", "a.md", "账期超 90 天不接", Basis::quoted, {}},
         {"先付款后发货", "a.md", "款到发货", Basis::inferred, {}}},
        when);
  }
  QStringList criteriaTexts() const {
    QStringList texts;
    for (const auto& entry : ProjectCriteriaStore::read(dir.path()).entries)
      texts.append(entry.text);
    return texts;
  }
  qsizetype requests() const { return rig.fake.requests().size(); }

  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
  ClientRig rig;
  std::unique_ptr<CriteriaExtractor> extractor;
  CriteriaNotices criteriaNotices;
  std::unique_ptr<CriteriaAutoExtract> autoExtract;
  std::atomic<bool> held{false};
  QObject receiver;
  int notices = 0;
};

TEST_F(CriteriaAutoExtractTest, AFirstRunSendsEveryCandidateAndRecordsTheBaseline) {
  write("a.md", "账期超 90 天不接。", 1'690'000'000);
  write("notes/b.txt", "款到发货。", 1'690'000'100);
  write("photo.png", "x", 1'690'000'200);
  rig.fake.on("POST", "/api/native/criteria/extract",
              criteriaReply("账期不超过 90 天", "a.md", "账期超 90 天不接"));
  EXPECT_FALSE(CriteriaAutoExtract::statusLine(dir.path()));
  autoExtract->schedule(dir.path());
  ASSERT_TRUE(noticed(1));
  ASSERT_EQ(requests(), 1);
  EXPECT_EQ(rig.fake.requests()[0].json().value("documents").toArray().size(), 2);

  const CriteriaAutoExtract::State state = CriteriaAutoExtract::State::load(dir.path());
  EXPECT_EQ(state.files,
            (QMap<QString, qint64>{{"a.md", 1'690'000'000}, {"notes/b.txt", 1'690'000'100}}));
  EXPECT_FALSE(state.signature.isEmpty());
  EXPECT_DOUBLE_EQ(state.lastRunAt, rig.clock.nowMSecsSinceEpoch() / 1000.0);
  EXPECT_EQ(state.lastAdded, 1);
  EXPECT_EQ(state.lastScanned, 2);
  EXPECT_FALSE(state.lastError);
  const auto line = CriteriaAutoExtract::statusLine(dir.path());
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->isError);
  EXPECT_EQ(line->text, state.lastSummary);
  EXPECT_EQ(criteriaTexts(), QStringList{"账期不超过 90 天"});

  // The raw file is compact JSON with the keys named as the fields.
  QFile file(CriteriaAutoExtract::State::path(dir.path()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray raw = file.readAll();
  EXPECT_FALSE(raw.contains('\n'));
  EXPECT_EQ(
      QJsonDocument::fromJson(raw).object().keys(),
      QStringList({"files", "lastAdded", "lastRunAt", "lastScanned", "lastSummary", "signature"}));
}

TEST_F(CriteriaAutoExtractTest, UnforcedRequestsAreThrottledUntilATriggerForgetsTheStamp) {
  write("a.md", "一", 1'690'000'000);
  rig.fake.on("POST", "/api/native/criteria/extract", criteriaReply("甲", "a.md", "一"));
  autoExtract->schedule(dir.path());
  ASSERT_TRUE(noticed(1));
  write("a.md", "二", 1'690'000'500);
  rig.clock.advanceMSecs(10'000);
  autoExtract->schedule(dir.path());
  settle();
  EXPECT_EQ(requests(), 1) << "a second schedule within 45 s runs nothing";
  autoExtract->trigger(dir.path());
  ASSERT_TRUE(noticed(2));
  EXPECT_EQ(requests(), 2);
  // Nothing changed since: a trigger finds nothing to do and writes nothing.
  const CriteriaAutoExtract::State before = CriteriaAutoExtract::State::load(dir.path());
  autoExtract->trigger(dir.path());
  settle();
  EXPECT_EQ(requests(), 2);
  EXPECT_EQ(CriteriaAutoExtract::State::load(dir.path()), before);
}

TEST_F(CriteriaAutoExtractTest, AFailedRunPutsWithdrawnCriteriaBackAndRestsTenMinutes) {
  write("a.md", "账期超 90 天不接。款到发货。", 1'690'000'000);
  seedCriteria();
  rig.fake.on("POST", "/api/native/criteria/extract", FakeReply::raw(502, "bad gateway"));
  autoExtract->trigger(dir.path());
  ASSERT_TRUE(noticed(1));
  EXPECT_EQ(criteriaTexts(), QStringList({"账期不超过 90 天", "先付款后发货"}))
      << "an outage never empties the list";
  CriteriaAutoExtract::State state = CriteriaAutoExtract::State::load(dir.path());
  ASSERT_TRUE(state.lastError);
  EXPECT_TRUE(state.signature.isEmpty());
  EXPECT_TRUE(state.files.isEmpty()) << "the baseline stays where it was";
  const auto line = CriteriaAutoExtract::statusLine(dir.path());
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->isError);
  EXPECT_EQ(line->text, QStringLiteral("提炼失败：") + *state.lastError +
                            QStringLiteral("\u3000（可点右上角重试）"));

  rig.clock.advanceMSecs(599'000);
  autoExtract->trigger(dir.path());
  settle();
  EXPECT_EQ(requests(), 1) << "a failed folder rests";

  rig.fake.on("POST", "/api/native/criteria/extract",
              criteriaReply("账期不超过 90 天", "a.md", "账期超 90 天不接"));
  const Report report = awaitCompletion<Report>([&](auto done) {
                          autoExtract->runNow(dir.path(), done);
                        }).value_or(Report{});
  EXPECT_FALSE(report.error);
  EXPECT_EQ(requests(), 2) << "a refresh ignores the rest";

  write("a.md", "变了", 1'690'000'900);
  rig.fake.on("POST", "/api/native/criteria/extract", FakeReply::raw(502, "bad gateway"));
  rig.clock.advanceMSecs(2'000);
  autoExtract->trigger(dir.path());
  ASSERT_TRUE(noticed(3));
  EXPECT_EQ(requests(), 3);
  rig.clock.advanceMSecs(601'000);
  autoExtract->trigger(dir.path());
  ASSERT_TRUE(waitUntil([&] { return requests() == 4; }));
  EXPECT_EQ(rig.fake.requests()[3].json().value("documents").toArray().size(), 1)
      << "after the rest the same changed file is sent again";
}

TEST_F(CriteriaAutoExtractTest, AReplyWithoutDataIsRecordedAsTheFailureItIs) {
  write("a.md", "账期超 90 天不接。", 1'690'000'000);
  // What an unscripted route of the demo service answers: code 0, "msg" "success", no data.
  rig.fake.on("POST", "/api/native/criteria/extract", FakeReply::envelope());
  autoExtract->trigger(dir.path());
  ASSERT_TRUE(noticed(1));
  const CriteriaAutoExtract::State state = CriteriaAutoExtract::State::load(dir.path());
  ASSERT_TRUE(state.lastError);
  EXPECT_EQ(*state.lastError, QStringLiteral("服务端没有返回提炼结果"));
  EXPECT_EQ(state.lastSummary, QStringLiteral("提炼失败：服务端没有返回提炼结果"));
}

TEST_F(CriteriaAutoExtractTest, DeletionsOnlyWithdrawWithoutExtracting) {
  struct Case {
    const char* name;
    bool seeded;
    QString summary;
  };
  const QList<Case> cases = {
      {"criteria drawn from it", true,
       QStringLiteral("《a.md》变动，撤回 2 条（你手写和改写过的都保留）。")},
      {"no criteria from it", false,
       QStringLiteral("有 1 份文档被删除，其中没有提炼过判据，列表不受影响。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    write("a.md", "账期", 1'690'000'000);
    write("b.md", "别的", 1'690'000'000);
    CriteriaAutoExtract::State baseline;
    baseline.files = {{"a.md", 1'690'000'000}, {"b.md", 1'690'000'000}};
    baseline.lastRunAt = 1;
    CriteriaAutoExtract::State::save(dir.path(), baseline);
    if (c.seeded) {
      seedCriteria();
      ProjectCriteriaStore::merge(dir.path(), {{"我的规矩", "", "", Basis::user, {}}},
                                  QDateTime::currentDateTime());
    }
    QFile::remove(dir.filePath("a.md"));
    const int before = notices;
    autoExtract->trigger(dir.path());
    ASSERT_TRUE(noticed(before + 1));
    EXPECT_EQ(requests(), 0);
    const CriteriaAutoExtract::State state = CriteriaAutoExtract::State::load(dir.path());
    EXPECT_EQ(state.lastSummary, c.summary);
    EXPECT_EQ(state.files, (QMap<QString, qint64>{{"b.md", 1'690'000'000}}));
    if (c.seeded) {
      EXPECT_EQ(criteriaTexts(), QStringList{"我的规矩"});
    }
  }
}

TEST_F(CriteriaAutoExtractTest, ChangesWhileAScheduledTaskHoldsTheFolderAreAbsorbed) {
  for (const char* name : {"a.md", "b.md", "c.md"}) write(name, "旧", 1'690'000'000);
  CriteriaAutoExtract::State baseline;
  baseline.files = {{"a.md", 1'690'000'000}, {"b.md", 1'690'000'000}, {"c.md", 1'690'000'000}};
  baseline.lastRunAt = 1;
  CriteriaAutoExtract::State::save(dir.path(), baseline);
  seedCriteria();
  for (const char* name : {"a.md", "b.md", "c.md"}) write(name, "新", 1'690'000'600);
  held = true;
  const LogCapture log(QStringLiteral("Criteria"));
  autoExtract->trigger(dir.path());
  ASSERT_TRUE(noticed(1));
  EXPECT_EQ(requests(), 0);
  EXPECT_TRUE(log.messages().contains(QStringLiteral("定时任务在跑，吸收 3 份变更不提炼 folder=") +
                                      LoggedText::path(dir.path())));
  EXPECT_EQ(CriteriaAutoExtract::State::load(dir.path()).files.value("a.md"), 1'690'000'600);
  EXPECT_TRUE(criteriaTexts().isEmpty()) << "their old criteria are withdrawn";
  held = false;
  autoExtract->trigger(dir.path());
  settle();
  EXPECT_EQ(requests(), 0) << "absorbed changes are not extracted later";
}

TEST_F(CriteriaAutoExtractTest, ARefreshDuringARunGetsThatRunsReport) {
  write("a.md", "一", 1'690'000'000);
  QList<CriteriaAutoExtract::Completion> started;
  CriteriaAutoExtract autoRun([&](const QString&, const std::optional<QSet<QString>>&,
                                  CriteriaAutoExtract::Completion done) { started.append(done); },
                              {}, rig.clock, criteriaNotices);
  Completion<Report> first;
  Completion<Report> second;
  autoRun.runNow(dir.path(), first.receiver());
  ASSERT_TRUE(waitUntil([&] { return started.size() == 1; }));
  autoRun.runNow(dir.path(), second.receiver());
  Completion<> decided;
  autoRun.afterPending(decided.receiver());
  ASSERT_TRUE(decided.wait());
  EXPECT_EQ(started.size(), 1) << "no second run starts";
  Report report;
  report.added = 3;
  started[0](report);
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(second.wait());
  EXPECT_EQ(second.value()->added, 3);
}

TEST_F(CriteriaAutoExtractTest, StateFilesLackingAKeyReadAsTheDefault) {
  QDir().mkpath(dir.filePath(".velto"));
  QFile file(CriteriaAutoExtract::State::path(dir.path()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      R"({"signature":"x","files":{"a.md":1},"lastRunAt":5,"lastSummary":"s","lastAdded":1})");
  file.close();
  EXPECT_EQ(CriteriaAutoExtract::State::load(dir.path()), CriteriaAutoExtract::State{});
  EXPECT_FALSE(CriteriaAutoExtract::statusLine(dir.path()));
}

}  // namespace
