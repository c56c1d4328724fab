// Criteria extraction over fixture folders: which files are candidates and in what order, the
// signature of the file map, the text budgets, the office tool's output, the service's reply,
// the summary, and a whole run against the fake service that merges the reply.
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/OfficeFixture.h"
#include "workspace/projects/CriteriaCandidates.h"
#include "workspace/projects/CriteriaExtractor.h"
#include "workspace/projects/ProjectCriteriaStore.h"

#include "api/ServiceResponse.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

class CriteriaExtractionTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString at(const QString& rel) const { return dir.filePath(rel); }
  void write(const QString& rel, const QByteArray& bytes, qint64 mtime = 0) const {
    QDir().mkpath(QFileInfo(at(rel)).path());
    QFile file(at(rel));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (mtime != 0) {
      const struct utimbuf times { time_t(mtime), time_t(mtime) };
      ASSERT_EQ(::utime(QFile::encodeName(at(rel)).constData(), &times), 0);
    }
  }
  static QStringList paths(const QList<CriteriaCandidates::FileMeta>& files) {
    QStringList out;
    for (const auto& file : files) out.append(file.relPath);
    return out;
  }
  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
};

TEST_F(CriteriaExtractionTest, SignaturesFollowTheFileMapWhateverItsOrder) {
  EXPECT_EQ(CriteriaCandidates::signature({}), QStringLiteral("cbf29ce484222325"));
  EXPECT_EQ(CriteriaCandidates::signature({{"a.md", 100}}), QStringLiteral("fca7ef7d9d0fec88"));
  EXPECT_EQ(CriteriaCandidates::signature({{"b.pdf", 200}, {"a.md", 100}}),
            QStringLiteral("42291ea1f9874586"));
  EXPECT_TRUE(CriteriaCandidates::fileMap(at("missing")).isEmpty());
}

TEST_F(CriteriaExtractionTest, TheScanKeepsReadableKindsMostRelevantFirst) {
  const qint64 lastYear = QDateTime::currentSecsSinceEpoch() - 400 * 86400;
  write("2024周会.md", "x", lastYear);
  write("plan.md", "x");
  write("b.md", "x", lastYear);
  write("a.md", "x", lastYear);
  write("meeting/x.txt", "x", lastYear - 10);
  write("Notes/README.MD", "x", lastYear - 20);
  write("report.doc", "x");
  write("sheet.xlsx", "x");
  write("image.png", "x");
  write(".draft.md", "x");
  write(".git/config.md", "x");
  write(".velto/criteria.md", "x");
  QDir().mkpath(at("../outside-" + QFileInfo(dir.path()).fileName()));
  QFile outside(at("../outside-" + QFileInfo(dir.path()).fileName() + "/o.md"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  ASSERT_TRUE(QFile::link(outside.fileName(), at("link.md")));
  const CriteriaCandidates::Selection selection =
      CriteriaCandidates::select(CriteriaCandidates::listFiles(dir.path()));
  EXPECT_EQ(paths(selection.selected), QStringList({"2024周会.md", "meeting/x.txt", "plan.md",
                                                    "a.md", "b.md", "Notes/README.MD"}));
  EXPECT_EQ(selection.unsupported, 3);
  EXPECT_EQ(selection.overflow, 0);
  QFile::remove(outside.fileName());

  QList<CriteriaCandidates::FileMeta> many;
  for (int i = 0; i < 45; ++i) many.append({QStringLiteral("f%1.md").arg(i), {}});
  EXPECT_EQ(CriteriaCandidates::select(many).overflow, 5);
  EXPECT_EQ(CriteriaCandidates::select(many.mid(0, 40)).overflow, 0);
  // Inside means whole components: "/p/ab" is not inside "/p/a".
  EXPECT_TRUE(CriteriaCandidates::isInside("/p/a", "/p/a/x.md"));
  EXPECT_FALSE(CriteriaCandidates::isInside("/p/a", "/p/ab/x.md"));
}

TEST_F(CriteriaExtractionTest, TheScanFollowsNoLinkAndLogsOneCountNeverThePaths) {
  QTemporaryDir outside{QDir::homePath() + QStringLiteral("/outside-XXXXXX")};
  ASSERT_TRUE(outside.isValid());
  for (const char* name : {"Desktop/passwords.txt", "Documents/contract.md", "salary.csv"}) {
    QDir().mkpath(QFileInfo(outside.filePath(name)).path());
    QFile file(outside.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  write("notes.md", "x");
  write("sub/plan.md", "x");
  // What a sandboxed shell can make: links to a folder and a file outside (counted), one
  // dangling, and links that stay inside (their targets are listed by their own paths).
  ASSERT_TRUE(QFile::link(outside.path(), at("homelink")));
  ASSERT_TRUE(QFile::link(outside.filePath("salary.csv"), at("salary.csv")));
  ASSERT_TRUE(QFile::link(at("gone.md"), at("dangling.md")));
  ASSERT_TRUE(QFile::link(at("sub"), at("sublink")));
  ASSERT_TRUE(QFile::link(at("notes.md"), at("again.md")));
  const LogCapture log("Criteria");

  QStringList listed = paths(CriteriaCandidates::listFiles(dir.path()));
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"notes.md", "sub/plan.md"}));
  EXPECT_EQ(log.messages(), QStringList{"跳过 2 个指向文件夹外的链接"});
  const QByteArray logged = LogCapture::rawText();
  EXPECT_FALSE(logged.contains(outside.path().toUtf8()));
  EXPECT_FALSE(logged.contains("passwords"));
}

TEST_F(CriteriaExtractionTest, DocumentsKeepToThePerFileAndTotalBudgets) {
  const auto docs = [](const QList<qsizetype>& lengths) {
    QList<CriteriaCandidates::FileMeta> files;
    for (qsizetype i = 0; i < lengths.size(); ++i)
      files.append({QString::number(lengths[i]) + u'#' + QString::number(i), {}});
    return CriteriaExtractor::buildDocs(files, {}, [](const QString&, const QString& rel) {
      const qsizetype length = rel.section(u'#', 0, 0).toLongLong();
      // Characters outside the basic plane: one scalar, two UTF-16 units.
      return std::optional<QString>(QString(QStringLiteral("😀")).repeated(length));
    });
  };
  const struct {
    QList<qsizetype> lengths;
    QList<qsizetype> kept;
    qint64 truncated;
    qint64 dropped;
  } cases[] = {
      {{30000}, {20000}, 1, 0},
      {{20000, 20000, 20000, 20000}, {20000, 20000, 20000}, 0, 1},
      {{20000, 20000, 20000, 20100}, {20000, 20000, 20000}, 0, 1},
      {{20000, 20000, 19850, 1000}, {20000, 20000, 19850}, 0, 1},
      {{20000, 20000, 19850, 100}, {20000, 20000, 19850, 100}, 0, 0},
      {{20000, 20000, 19750, 1000}, {20000, 20000, 19750, 250}, 1, 0},
  };
  for (const auto& row : cases) {
    const CriteriaExtractor::Built built = docs(row.lengths);
    QList<qsizetype> kept;
    for (const auto& doc : built.docs) kept.append(CriteriaExtractor::scalarCount(doc.text));
    EXPECT_EQ(kept, row.kept);
    EXPECT_EQ(built.truncatedDocs, row.truncated);
    EXPECT_EQ(built.droppedByBudget, row.dropped);
  }
}

TEST_F(CriteriaExtractionTest, TextFilesReadOnlyWhatTheBudgetNeedsAndEmptyOnesCount) {
  write("long.md", QByteArray(5'000'000, 'a'));
  write("gbk.txt", "\xc4\xe3\xba\xc3");
  write("blank.txt", " \n\n ");
  write("empty.csv", "");
  EXPECT_EQ(CriteriaExtractor::readText(dir.path(), "long.md", std::nullopt)->size(), 20001);
  EXPECT_FALSE(CriteriaExtractor::readText(dir.path(), "gbk.txt", std::nullopt));
  EXPECT_FALSE(CriteriaExtractor::readText(dir.path(), "x.docx", std::nullopt));
  // A pipe named like text, with no writer: refused at once rather than waited on.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.md")).constData(), 0600), 0);
  EXPECT_FALSE(CriteriaExtractor::readText(dir.path(), "pipe.md", std::nullopt));
  const CriteriaExtractor::Built built =
      CriteriaExtractor::buildDocs({{"gbk.txt", {}}, {"blank.txt", {}}, {"empty.csv", {}}},
                                   dir.path(), [](const QString& root, const QString& rel) {
                                     return CriteriaExtractor::readText(root, rel, std::nullopt);
                                   });
  EXPECT_EQ(built.emptyDocs, 3);
  EXPECT_EQ(CriteriaExtractor::cleanOfficeOutput(
                "[/slide[1]/shape[2]] 正文\n=== /slide[2] ===\n   \n\t前后 \n"),
            QStringLiteral("正文\n前后"));
}

TEST_F(CriteriaExtractionTest, RepliesAreCheckedAndSummariesRead) {
  const auto error = [](int status, const QByteArray& body) {
    const auto parsed = CriteriaExtractor::parseReply({status, body, std::nullopt});
    const auto* failure = std::get_if<CriteriaExtractor::ExtractError>(&parsed);
    return failure ? failure->message : QStringLiteral("<payload>");
  };
  EXPECT_EQ(error(200, R"({"code":3,"msg":"额度不足"})"), QStringLiteral("额度不足"));
  EXPECT_EQ(error(500, R"({"code":3})"), QStringLiteral("HTTP 500"));
  EXPECT_EQ(error(500, R"({"code":3,"msg":""})"), QStringLiteral("HTTP 500"));
  // A success code without a data object is a failure, and its "msg" is no error text.
  EXPECT_EQ(error(200, R"({"code":0,"msg":"success"})"), QStringLiteral("服务端没有返回提炼结果"));
  EXPECT_EQ(error(200, R"({"code":0,"msg":"success","data":[]})"),
            QStringLiteral("服务端没有返回提炼结果"));
  EXPECT_EQ(error(502, "<html>bad gateway</html>"),
            QStringLiteral("服务端返回不是 JSON（HTTP 502）"));
  EXPECT_EQ(error(200, R"({"code":"0","data":{}})"), QStringLiteral("HTTP 200"));
  const auto payload = std::get<CriteriaExtractor::Payload>(
      CriteriaExtractor::parseReply({200,
                                     R"({"code":0,"data":{"dropped_unverified":2,"criteria":[
         {"text":"u","source_path":"a","source_quote":"q","basis":"user"},
         {"text":"m","source_path":"a","basis":"quoted"},
         {"text":"ok","source_path":"a.md","source_quote":"原话","basis":"inferred"}]}})",
                                     std::nullopt}));
  ASSERT_EQ(payload.entries.size(), 1);
  EXPECT_EQ(payload.entries[0].basis, ProjectCriteriaStore::Basis::inferred);
  EXPECT_EQ(payload.droppedUnverified, 2);

  CriteriaExtractor::Report report;
  report.scannedDocs = 3;
  report.added = 2;
  report.skippedDuplicate = 1;
  EXPECT_EQ(report.summary(), QStringLiteral("读了 3 份文档，新增 2 条判据。1 条已经有了。"));
  // Every count has its sentence, in one order; too many files names how many were read.
  CriteriaExtractor::Report every{.added = 1,
                                  .skippedRejected = 2,
                                  .skippedDuplicate = 3,
                                  .droppedUnverified = 4,
                                  .droppedMalformed = 5,
                                  .scannedDocs = 6,
                                  .unsupportedFiles = 7,
                                  .overflowFiles = 8,
                                  .emptyDocs = 9,
                                  .droppedByBudget = 10,
                                  .truncatedDocs = 11,
                                  .error = std::nullopt};
  EXPECT_EQ(
      every.summary(),
      QStringLiteral("读了 6 份文档，新增 1 条判据。3 条已经有了。2 条你之前否决过，没有加回来。"
                     "4 条因为找不到对应原话被丢弃（模型可能是编的）。5 条格式不完整被丢弃。"
                     "有 11 份文档太长，只读了开头。有 10 份因为总量超限这次没读。"
                     "有 9 份取不出正文（Office/PDF 可能需要重装组件）。"
                     "另有 7 个文件的格式读不了，没参与。文件太多，本次只看了最相关的 6 份。"));
  report.error = QStringLiteral("服务地址无效");
  EXPECT_EQ(report.summary(), QStringLiteral("提炼失败：服务地址无效"));
}

class CriteriaRunTest : public CriteriaExtractionTest {
 protected:
  void SetUp() override {
    CriteriaExtractionTest::SetUp();
    ASSERT_TRUE(rig.startRig());
    rig.makeClient();
    extractor = std::make_unique<CriteriaExtractor>(
        rig.client->session(), *rig.client, [] { return QStringLiteral("王敏"); }, std::nullopt);
  }
  CriteriaExtractor::Report run(const std::optional<QSet<QString>>& only = std::nullopt) {
    return awaitCompletion<CriteriaExtractor::Report>(
               [&](auto done) { extractor->run(dir.path(), only, done); })
        .value_or(CriteriaExtractor::Report{});
  }
  ClientRig rig;
  std::unique_ptr<CriteriaExtractor> extractor;
};

TEST_F(CriteriaRunTest, ARunPostsTheDocumentsAndMergesTheReply) {
  write("周会纪要.md", "账期超 90 天的不接。");
  write("photo.png", "x");
  rig.fake.on(
      "POST", "/api/native/criteria/extract",
      FakeReply::json(QJsonObject{
          {"code", 0},
          {"data",
           QJsonObject{{"dropped_malformed", 1},
                       {"criteria", QJsonArray{QJsonObject{{"text", "账期不超过 90 天"},
                                                           {"source_path", "周会纪要.md"},
                                                           {"source_quote", "账期超 90 天的不接"},
                                                           {"basis", "quoted"}}}}}}}));
  const CriteriaExtractor::Report report = run();
  EXPECT_FALSE(report.error) << report.error.value_or(QString()).toStdString();
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(report.unsupportedFiles, 1);
  EXPECT_EQ(report.summary(),
            QStringLiteral("读了 1 份文档，新增 1 条判据。1 条格式不完整被丢弃。另有 1 "
                           "个文件的格式读不了，没参与。"));
  const QList<RecordedRequest> requests = rig.fake.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].json(),
            (QJsonObject{{"documents", QJsonArray{QJsonObject{{"path", "周会纪要.md"},
                                                              {"text", "账期超 90 天的不接。"}}}},
                         {"owner_name", "王敏"}}));
  const ProjectCriteriaStore::Parsed parsed = ProjectCriteriaStore::read(dir.path());
  ASSERT_EQ(parsed.entries.size(), 1);
  EXPECT_EQ(parsed.entries[0].sourceQuote, QStringLiteral("账期超 90 天的不接"));
}

TEST_F(CriteriaRunTest, RunsWithoutReadableDocumentsEndWithoutARequest) {
  write("photo.png", "x");
  EXPECT_EQ(run({{"photo.png"}}).error, QStringLiteral("这次变动的文件里没有能读的文档"));
  const CriteriaExtractor::Report report = run();
  EXPECT_EQ(report.error,
            QStringLiteral("这个文件夹里没有能读的文档（支持 md/txt/csv/docx/pptx/pdf）"));
  EXPECT_EQ(report.unsupportedFiles, 1);
  write("blank.md", "  ");
  EXPECT_EQ(run().error, QStringLiteral("选中的文档都取不出正文"));
  EXPECT_TRUE(rig.fake.requests().isEmpty());
}

}  // namespace

namespace {

TEST_F(CriteriaExtractionTest, OfficeDocumentsAreReadThroughTheOfficeTool) {
  const std::optional<QString> tool = FolderDigest::officeToolURL();
  ASSERT_TRUE(tool.has_value());
  ASSERT_TRUE(OfficeFixture::writeDocument(at("plan.docx"),
                                           {{"Title", "年度计划"}, {"", "账期不超过 90 天"}}));
  ASSERT_TRUE(OfficeFixture::writePresentation(at("deck.pptx"), {{"开场", "欢迎"}, {"数据"}}));
  write("broken.docx", "not a zip");
  EXPECT_EQ(CriteriaExtractor::readText(dir.path(), "plan.docx", tool),
            QStringLiteral("年度计划\n账期不超过 90 天"));
  EXPECT_EQ(CriteriaExtractor::readText(dir.path(), "deck.pptx", tool),
            QStringLiteral("开场\n欢迎\n数据"));
  EXPECT_FALSE(CriteriaExtractor::readText(dir.path(), "broken.docx", tool));
}

}  // namespace
