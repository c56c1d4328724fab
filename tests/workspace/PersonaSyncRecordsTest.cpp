// The pure parts of the folder sync, as tables: the ledger's JSON form and the service's
// records, answers turned into wire results and upload verdicts, the path filter, the plan of a
// round with its caps and skips, the page's binding id and the debounce.
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/personas/PersonaLocalDiff.h"
#include "workspace/personas/PersonaLocalFilter.h"
#include "workspace/personas/PersonaLocalRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Verdict = PersonaLocalFilter::Verdict;
using UploadKind = PersonaLocalUploadVerdict::Kind;

QJsonObject recordsJSON(const char* text) {
  return QJsonDocument::fromJson(text).object();
}

PersonaLocalStats recordsStats(
    std::initializer_list<std::pair<const char*, PersonaLocalStat>> rows) {
  PersonaLocalStats stats;
  for (const auto& [path, stat] : rows) stats.insert(path, stat);
  return stats;
}

TEST(PersonaSyncRecordsTest, TheLedgerReadsWritesAndRefusesItsDocument) {
  const auto full = PersonaLocalBindingState::fromJSON(recordsJSON(
      R"({"bindingId":5,"rootPath":"/r","files":{"a.md":{"size":3,"mtime":1.25,"sha256":"ab"}}})"));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->skipped.isEmpty());
  EXPECT_FALSE(full->lastEventId);
  EXPECT_FALSE(
      PersonaLocalBindingState::fromJSON(recordsJSON(R"({"bindingId":5,"rootPath":"/r"})")));
  EXPECT_FALSE(PersonaLocalBindingState::fromJSON(
      recordsJSON(R"({"bindingId":"5","rootPath":"/r","files":{}})")));

  PersonaLocalBindingState state{9, "/root", std::nullopt, {}, {}};
  state.files.insert("dir/é.md", {123, 1700000000.123456789, QString(64, 'f')});
  state.skipped.insert(".env", {"secret", 7});
  const QByteArray written = QJsonDocument(state.toJSON()).toJson(QJsonDocument::Compact);
  EXPECT_FALSE(written.contains("lastEventId"));
  EXPECT_EQ(PersonaLocalBindingState::fromJSON(QJsonDocument::fromJson(written).object()), state);
  state.lastEventId = 1765960000000123ULL;
  EXPECT_EQ(PersonaLocalBindingState::fromJSON(state.toJSON()), state);

  EXPECT_GT(PersonaLocalSyncKind::full, PersonaLocalSyncKind::incremental);
  EXPECT_FALSE(personaSyncKindFromRaw(2));
  EXPECT_EQ(personaSyncKindFromRaw(1), PersonaLocalSyncKind::full);
}

TEST(PersonaSyncRecordsTest, BindingsAreReadOnlyWithANumericIdAndARoot) {
  const auto plain =
      PersonaLocalBinding::fromJSON(recordsJSON(R"({"bindingId":4.9,"rootPath":"/x"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->bindingId, 4);
  EXPECT_EQ(plain->status, "");
  EXPECT_FALSE(plain->isThisDevice);
  EXPECT_FALSE(PersonaLocalBinding::fromJSON(recordsJSON(R"({"bindingId":4,"rootPath":""})")));
  EXPECT_FALSE(PersonaLocalBinding::fromJSON(recordsJSON(R"({"bindingId":"4","rootPath":"/x"})")));
  QList<PersonaLocalBinding> listed{{1, "/a", "", true}, {2, "/b", "", false}, {3, "/c", "", {}}};
  EXPECT_EQ(PersonaLocalBinding::onThisDevice(listed), (QList<PersonaLocalBinding>{listed[0]}));
}

TEST(PersonaSyncRecordsTest, AnswersBecomeWireResultsAndUploadVerdicts) {
  struct Row {
    int status;
    const char* body;
    bool ok;
    std::optional<QString> reason;
    QString message;
    UploadKind verdict;
  };
  const QList<Row> rows = {
      {200, R"({"code":1,"data":{}})", true, {}, "", UploadKind::uploaded},
      {200,
       R"({"data":null})",
       false,
       {},
       "服务端回的内容形状不对（HTTP 200）",
       UploadKind::retryLater},
      {409, R"({"detail":{"reason":"binding_paused","message":"暂停"}})", false, "binding_paused",
       "暂停", UploadKind::stopPaused},
      {409, R"({"detail":{"reason":"over_limit"}})", false, "over_limit", "HTTP 409",
       UploadKind::noted},
      {409, R"({"detail":{"reason":"other"}})", false, "other", "HTTP 409", UploadKind::retryLater},
      {400, R"({"detail":"坏请求"})", false, {}, "坏请求", UploadKind::retryLater},
      {500, "<html>", false, {}, "HTTP 500", UploadKind::retryLater},
      {403, R"({"detail":{"reason":"wrong_device","message":"m"}})", false, "wrong_device", "m",
       UploadKind::stopGone},
      {403, "{}", false, {}, "HTTP 403", UploadKind::retryLater},
      {404, "{}", false, {}, "HTTP 404", UploadKind::stopGone},
      {413, "{}", false, {}, "HTTP 413", UploadKind::noted},
      {422, "{}", false, {}, "HTTP 422", UploadKind::noted},
      {410, "{}", false, {}, "HTTP 410", UploadKind::retryLater},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(row.body, &error);
    const std::optional<QJsonValue> body = error.error == QJsonParseError::NoError
                                               ? std::optional<QJsonValue>(document.object())
                                               : std::nullopt;
    const PersonaLocalWire wire = PersonaLocalWire::fromAnswer(row.status, false, body, {});
    EXPECT_EQ(wire.ok, row.ok);
    EXPECT_EQ(wire.reason, row.reason);
    EXPECT_EQ(wire.message, row.message);
    EXPECT_EQ(PersonaLocalUploadVerdict::fromWire(wire).kind, row.verdict);
  }
  const PersonaLocalWire none = PersonaLocalWire::fromAnswer(std::nullopt, true, {}, "超时");
  EXPECT_EQ(none.message, "没连上服务器（超时）");
  EXPECT_EQ(PersonaLocalUploadVerdict::fromWire(none).kind, UploadKind::retryLater);

  const PersonaLocalPlanResult plan = PersonaLocalPlanResult::fromJSON(recordsJSON(
      R"({"status":"active","pendingRemovals":"3","upload":[{"rel_path":"a","reason":"new"},{"x":1}],
          "rejected":[1,2],"duplicates":{}})"));
  EXPECT_EQ(plan.upload, QStringList{"a"});
  EXPECT_EQ(plan.uploadReasons.value("a"), "new");
  EXPECT_FALSE(plan.pendingRemovals);
  EXPECT_EQ(plan.rejectedCount, 2);
  EXPECT_EQ(plan.duplicateCount, 0);
  EXPECT_TRUE(PersonaLocalPlanResult::fromJSON(recordsJSON(R"({"upload":[{"rel_path":"a"},3]})"))
                  .upload.isEmpty());
  EXPECT_EQ(PersonaLocalClient::percentEncode("资料/a b-._~.md"),
            "%E8%B5%84%E6%96%99%2Fa%20b-._~.md");
}

TEST(PersonaSyncRecordsTest, PathsAreNormalisedClassifiedAndJudgedForEvents) {
  for (const QString& refused :
       {QString("C:/x"), QString("x:notes.md"), QString("/etc/x"), QString("a/../b"), QString(""),
        QString("./."), QString("a\tb"), QString(1025, 'a')})
    EXPECT_FALSE(PersonaLocalFilter::normalizeRelPath(refused)) << refused.toStdString();
  EXPECT_EQ(PersonaLocalFilter::normalizeRelPath("ab:c.md"), "ab:c.md");
  EXPECT_EQ(PersonaLocalFilter::normalizeRelPath("a//b/./c"), "a/b/c");
  EXPECT_EQ(PersonaLocalFilter::normalizeRelPath("dir\\file.md"), "dir/file.md");
  EXPECT_EQ(PersonaLocalFilter::normalizeRelPath(QString(1024, 'a')), QString(1024, 'a'));
  EXPECT_EQ(PersonaLocalFilter::normalizeRelPath(QString::fromUtf8("e\u0301.md")),
            QString::fromUtf8("\u00e9.md"));

  const qint64 limit = 100;
  const QList<std::tuple<QString, qint64, Verdict>> files = {
      {"node_modules/x.md", 5, Verdict::skippedDir},
      {"notes/~$plan.docx", 5, Verdict::officeTemp},
      {"id_rsa.pub", 5, Verdict::secret},
      {"server.KEY", 5, Verdict::secret},
      {".env.local", 5, Verdict::secret},
      {"a/.hidden/x.md", 5, Verdict::hidden},
      {"image.png", 5, Verdict::unsupportedType},
      {"a.md", 0, Verdict::empty},
      {"a.md", 101, Verdict::tooLarge},
      {"Report.PDF", 100, Verdict::ok}};
  for (const auto& [path, size, verdict] : files)
    EXPECT_EQ(PersonaLocalFilter::classify(path, size, limit), verdict) << path.toStdString();
  EXPECT_EQ(PersonaLocalFilter::fileExtension(".bashrc"), "");
  EXPECT_EQ(PersonaLocalFilter::fileExtension(".config.json"), "json");

  const QList<std::pair<QString, bool>> events = {
      {"", true},           {"a.md", true},       {".gitignore", true},    {"sub/.gitignore", true},
      {".git/HEAD", false}, {".DS_Store", false}, {"node_modules", false}, {"x/venv/y.md", false},
      {"photo.png", true}};
  for (const auto& [path, relevant] : events)
    EXPECT_EQ(PersonaLocalFilter::isRelevantEventPath(path), relevant) << path.toStdString();
}

TEST(PersonaSyncRecordsTest, PlansCapReportRemoveAndSkipAsTheLedgerSays) {
  // A full report keeps the 20000 newest; the one left out is not remembered either.
  PersonaLocalStats many;
  QHash<QString, QString> digests;
  for (int i = 0; i <= PersonaLocalDiff::fullFileCap; ++i) {
    const QString path = QStringLiteral("f%1.md").arg(i, 5, 10, QLatin1Char('0'));
    many.insert(path, {1, double(i == 0 ? 1 : 100)});
    digests.insert(path, "h");
  }
  PersonaLocalDiff::Plan capped = PersonaLocalDiff::makePlan(true, {}, many, digests, {}, {});
  EXPECT_EQ(capped.truncated, 1);
  EXPECT_FALSE(capped.files.contains("f00000.md"));
  EXPECT_FALSE(capped.nextStore.contains("f00000.md"));
  many.remove("f00000.md");
  EXPECT_EQ(PersonaLocalDiff::makePlan(true, {}, many, digests, {}, {}).truncated, 0);

  const PersonaLocalFiles ledger{{"same.md", {1, 5, "s"}},     {"touched.md", {1, 5, "t"}},
                                 {"writing.md", {1, 5, "w"}},  {"gone.md", {1, 5, "g"}},
                                 {"locked/x.md", {1, 5, "l"}}, {"zz/late.md", {1, 5, "z"}}};
  const PersonaLocalStats stats = recordsStats({{"same.md", {1, 5}},
                                                {"touched.md", {1, 9}},
                                                {"writing.md", {2, 9}},
                                                {"new.md", {4, 9}},
                                                {"unhashed.md", {4, 9}}});
  EXPECT_EQ(PersonaLocalDiff::changedByStat(stats, ledger),
            (QStringList{"new.md", "touched.md", "unhashed.md", "writing.md"}));
  const PersonaLocalDiff::Unreached unreached{{"locked"}, QString("m.md")};
  const PersonaLocalDiff::Plan plan = PersonaLocalDiff::makePlan(
      false, ledger, stats, {{"touched.md", "t"}, {"new.md", "n"}}, {"writing.md"}, unreached);
  EXPECT_EQ(plan.files.keys(), QStringList{"new.md"});
  EXPECT_EQ(plan.nextStore.value("touched.md").mtime, 9);
  EXPECT_EQ(plan.nextStore.value("writing.md"), ledger.value("writing.md"));
  EXPECT_FALSE(plan.nextStore.contains("unhashed.md"));
  EXPECT_EQ(plan.removed, QStringList{"gone.md"});
  EXPECT_TRUE(plan.nextStore.contains("locked/x.md"));
  EXPECT_TRUE(plan.nextStore.contains("zz/late.md")) << "beyond where a capped walk stopped";

  // Skips: hidden ones never count, unchanged ones count but are not listed, resolved ones
  // are removed, and a too-large file that now fits is reported and removed in one plan. Files
  // of a kind never uploaded are counted by reason, never named, nor removed by name.
  const PersonaLocalSkips before{{"big.md", {"too_large", 500}},
                                 {"old.pdf", {"too_large", 90}},
                                 {"k.pdf", {"too_large", 60}},
                                 {"id_rsa.txt", {"secret", 1}}};
  const PersonaLocalSkips scanned{{"k.pdf", {"too_large", 60}},
                                  {".x", {"hidden", 1}},
                                  {"n.pdf", {"too_large", 70}},
                                  {"n.png", {"unsupported_type", 2}},
                                  {"g.md", {"gitignore", 1}}};
  PersonaLocalDiff::Plan incremental = PersonaLocalDiff::makePlan(
      false, {}, recordsStats({{"big.md", {50, 1}}}), {{"big.md", "b"}}, {}, {});
  const PersonaLocalDiff::SkipDiff skips =
      PersonaLocalDiff::diffSkipped(false, before, scanned, {});
  PersonaLocalDiff::completePlan(incremental, skips);
  EXPECT_EQ(incremental.clientSkipped,
            (QList<PersonaLocalDiff::SkipEntry>{{"n.pdf", "too_large"}}));
  EXPECT_EQ(incremental.clientSkippedTotal, 3);
  EXPECT_EQ(incremental.clientSkippedCounts, (QMap<QString, int>{{"unsupported_type", 1}}));
  EXPECT_EQ(incremental.removed, (QStringList{"big.md", "old.pdf"}));
  EXPECT_TRUE(incremental.files.contains("big.md"));
  EXPECT_EQ(incremental.nextSkipped.keys().size(), 3);
  const QJsonObject body = incremental.requestBody();
  EXPECT_FALSE(body.contains("client_skipped_total"));

  PersonaLocalSkips crowd;
  for (int i = 0; i < 600; ++i) {
    crowd.insert(QStringLiteral("s%1.pdf").arg(i, 3, 10, QLatin1Char('0')), {"too_large", 1});
    crowd.insert(QStringLiteral("s%1.png").arg(i, 3, 10, QLatin1Char('0')),
                 {"unsupported_type", 1});
  }
  const PersonaLocalDiff::SkipDiff full = PersonaLocalDiff::diffSkipped(true, {}, crowd, {});
  EXPECT_EQ(full.list.size(), 500);
  EXPECT_EQ(full.list.last().rel, "s499.pdf");
  EXPECT_EQ(full.total, 1200);
  EXPECT_EQ(full.counts, (QMap<QString, int>{{"unsupported_type", 600}}));
  PersonaLocalDiff::Plan empty = PersonaLocalDiff::makePlan(true, {}, {}, {}, {}, {});
  PersonaLocalDiff::completePlan(empty, PersonaLocalDiff::diffSkipped(true, {}, {}, {}));
  EXPECT_EQ(empty.requestBody(), (QJsonObject{{"full", true},
                                              {"files", QJsonArray()},
                                              {"client_skipped", QJsonArray()},
                                              {"client_skipped_total", 0}}));
  PersonaLocalDiff::Plan quiet = PersonaLocalDiff::makePlan(false, {}, {}, {}, {}, {});
  EXPECT_EQ(quiet.requestBody(),
            (QJsonObject{{"full", false}, {"files", QJsonArray()}, {"removed", QJsonArray()}}));
}

TEST(PersonaSyncRecordsTest, ThePagesBindingIdAndTheDebounce) {
  const QList<std::pair<QString, std::optional<qint64>>> ids = {
      {" 12\t", 12},      {"12.0", 12},           {"1e3", 1000},
      {"-4", -4},         {"12.5", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"\n12", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& [text, id] : ids)
    EXPECT_EQ(PersonaFolderSyncer::payloadBindingId({{"bindingId", text}}), id)
        << text.toStdString();
  EXPECT_FALSE(PersonaFolderSyncer::payloadBindingId({}));

  PersonaLocalDebounce burst;
  EXPECT_FALSE(burst.fireDate(10'000, 120'000));
  EXPECT_EQ(burst.note(0, 10'000, 120'000), 10'000);
  qint64 fire = 0;
  for (qint64 at = 5'000; at <= 300'000; at += 5'000) fire = burst.note(at, 10'000, 120'000);
  EXPECT_EQ(fire, 120'000) << "a burst that never settles still fires two minutes in";
}

}  // namespace
