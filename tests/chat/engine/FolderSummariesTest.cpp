#include "FolderFixture.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "platform/pdftext/PdfPageText.h"
#include "support/OfficeFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using SummaryEngine = FolderDigest;

constexpr double kSummaryBase = 1'600'000'000;  // a fixed past time for the fixture files

// A one-page PDF showing `lines` one below the other, in Helvetica.
QByteArray onePagePdf(const QList<QByteArray>& lines) {
  QByteArray content = "BT /F1 18 Tf 20 160 Td";
  for (const QByteArray& line : lines) content += " (" + line + ") Tj 0 -30 Td";
  content += " ET";
  const QList<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
          "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets.append(pdf.size());
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype offset : offsets)
    pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

class FolderSummariesTest : public ::testing::Test {
 protected:
  QJsonObject index() const {
    QFile file(SummaryEngine::summaryIndexPath(folder.root));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  FolderFixture folder;
};

TEST_F(FolderSummariesTest, EachKindOfTextFileGetsItsDigest) {
  QByteArray csv = "\"名称\", 数量, \"单价\"\n";
  for (int i = 0; i < 250; ++i) csv += "苹果," + QByteArray::number(i) + ",3\n";
  const struct {
    const char* name;
    QByteArray bytes;
    QString digest;
  } cases[] = {
      {"plan.md", "# 项目计划\n\n背景说明\n## 背景\n正文\n## 目标\n", "项目计划 ｜ 背景 / 目标"},
      {"notes.txt", "会议纪要\n  第一行  \n\n第二行\n第三行\n", "会议纪要 ｜ 第一行 / 第二行"},
      {"title.MD", "- 只有标题\n", "只有标题"},
      {"long.markdown", QByteArray("# ") + QByteArray(150, 'a'), QString(100, u'a') + "…"},
      {"table.csv", csv, "CSV 250行，表头：名称/数量/单价"},
      {"latin.csv", "caf\xe9,prix\n1,2\n", "CSV 1行，表头：café/prix"},
      {"broken.txt", "abc\xff\xfe", ""},
      {"blank.md", "\n \n\t\n", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(folder.write(c.name, c.bytes));
    EXPECT_EQ(SummaryEngine::digestFile(folder.path(c.name), c.name), c.digest) << c.name;
  }
}

TEST_F(FolderSummariesTest, OfficeFilesAreDigestedByTheToolBesideTheProgram) {
  ASSERT_TRUE(SummaryEngine::officeToolURL().has_value());
  QList<QStringList> rows{{"日期", "客户", "产品", "数量", "单价", "金额", "备注", "状态"}};
  for (int r = 2; r <= 120; ++r) {
    QStringList row{"2024", "甲", "乙",
                    "1",    "2",  r <= 6 ? QStringLiteral("=D%1*E%1|2").arg(r) : "2",
                    "无",   "ok"};
    rows.append(row);
  }
  ASSERT_TRUE(
      OfficeFixture::writeWorkbook(folder.path("sales.xlsx"), {{"销售", rows}, {"空表", {}}}));
  ASSERT_TRUE(OfficeFixture::writeDocument(
      folder.path("plan.docx"),
      {{"Title", "年度计划"}, {"", "第一段正文"}, {"Heading1", "目标"}, {"", "第二段正文"}}));
  ASSERT_TRUE(OfficeFixture::writePresentation(
      folder.path("deck.pptx"), {{"开场", "欢迎各位"}, {"数据", "收入增长", "成本下降"}}));
  ASSERT_TRUE(folder.write("fake.xlsx", "not a workbook"));

  EXPECT_EQ(SummaryEngine::digestFile(folder.path("sales.xlsx"), "sales.xlsx"),
            "销售 120行×8列、5个公式；空表 0行×0列；表头：日期/客户/产品/数量/单价/金额…");
  EXPECT_EQ(SummaryEngine::digestFile(folder.path("plan.docx"), "plan.docx"),
            "Word：年度计划 / 第一段正文 / 目标 / 第二段正文");
  EXPECT_EQ(SummaryEngine::digestFile(folder.path("deck.pptx"), "deck.pptx"),
            "PPT：开场 / 欢迎各位 / 数据 / 收入增长");
  EXPECT_EQ(SummaryEngine::digestFile(folder.path("fake.xlsx"), "fake.xlsx"), "");
}

TEST_F(FolderSummariesTest, APdfNamesItsPagesAndFirstLines) {
  ASSERT_TRUE(folder.write("report.pdf", onePagePdf({"Quarterly report", "Revenue up"})));
  ASSERT_TRUE(folder.write("broken.pdf", "%PDF-1.4 nothing"));
  SummaryEngine::setPdfReader(nullptr);
  EXPECT_EQ(SummaryEngine::digestFile(folder.path("report.pdf"), "report.pdf"), "")
      << "without the app's reader a PDF gets no digest";
  SummaryEngine::setPdfReader(&PdfPageText::read);
  EXPECT_EQ(SummaryEngine::digestFile(folder.path("report.pdf"), "report.pdf"),
            "PDF 1页：Quarterly report / Revenue up");
  EXPECT_EQ(SummaryEngine::digestFile(folder.path("broken.pdf"), "broken.pdf"), "");
}

TEST_F(FolderSummariesTest, TheToolIsLookedForInItsFolderThenAtTheTop) {
  QTemporaryDir resources;
  const QString name = SummaryEngine::officeToolName();
  EXPECT_EQ(SummaryEngine::officeToolURL(resources.path()), std::nullopt);
  QFile top(resources.filePath(name));
  ASSERT_TRUE(top.open(QIODevice::WriteOnly));
  top.close();
  EXPECT_EQ(SummaryEngine::officeToolURL(resources.path()), std::nullopt) << "not executable";
  top.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_EQ(SummaryEngine::officeToolURL(resources.path()), resources.filePath(name));
  QDir(resources.path()).mkdir("dazozerar");
  QFile inner(resources.filePath("dazozerar/" + name));
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  inner.close();
  inner.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_EQ(SummaryEngine::officeToolURL(resources.path()),
            resources.filePath("dazozerar/" + name));
}

TEST_F(FolderSummariesTest, ARefreshMakesAtMostEightNewDigestsNewestFirst) {
  QStringList paths;
  for (int i = 0; i < 20; ++i) {
    const QString name = QStringLiteral("docs/note%1.md").arg(i, 2, 10, QLatin1Char('0'));
    ASSERT_TRUE(
        folder.write(name, QStringLiteral("# 笔记 %1\n").arg(i).toUtf8(), kSummaryBase + i * 10));
    paths.append(name);
  }
  paths.append("readme");  // no summarizable extension

  const QHash<QString, QString> first =
      SummaryEngine::refreshFolderSummaries(folder.root, paths, {});
  EXPECT_EQ(first.size(), 8);
  EXPECT_EQ(first.value("docs/note19.md"), "笔记 19");
  EXPECT_TRUE(first.contains("docs/note12.md"));
  EXPECT_FALSE(first.contains("docs/note11.md"));
  EXPECT_EQ(index().size(), 8);

  const QHash<QString, QString> second =
      SummaryEngine::refreshFolderSummaries(folder.root, paths, first);
  EXPECT_EQ(second.size(), 16);
  EXPECT_EQ(index().size(), 16);
  EXPECT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, paths, second).size(), 20);
  EXPECT_EQ(SummaryEngine::readFolderSummaries(folder.root).size(), 20);

  // Written compact, each slash escaped.
  QFile file(SummaryEngine::summaryIndexPath(folder.root));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray raw = file.readAll();
  EXPECT_TRUE(raw.contains("\"docs\\/note00.md\":{")) << raw.left(80).toStdString();
  EXPECT_FALSE(raw.contains('\n'));
}

TEST_F(FolderSummariesTest, CachedDigestsFollowTheFilesTimeAndSize) {
  ASSERT_TRUE(folder.write("a.md", "# 旧标题\n", kSummaryBase));
  ASSERT_TRUE(folder.write("b.md", "# 别的\n", kSummaryBase));
  const QStringList paths{"a.md", "b.md"};
  ASSERT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, paths, {}).value("a.md"), "旧标题");

  // Same size, less than a second later: the cached digest stays.
  ASSERT_TRUE(folder.write("a.md", "# 新标题\n", kSummaryBase + 0.5));
  EXPECT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, paths, {}).value("a.md"), "旧标题");
  // A second later: made again.
  ASSERT_TRUE(folder.setTime("a.md", kSummaryBase + 1.5));
  EXPECT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, paths, {}).value("a.md"), "新标题");

  // A file that left the list loses its entry.
  EXPECT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, {"a.md"}, {}).size(), 1);
  EXPECT_EQ(index().keys(), QStringList{"a.md"});
}

TEST_F(FolderSummariesTest, AnIncompleteIndexCountsAsEmptyAndIsRewritten) {
  ASSERT_TRUE(folder.write("a.md", "# 标题\n", kSummaryBase));
  ASSERT_TRUE(
      folder.write(".velto/index.json", R"({"a.md":{"mtime":1600000000,"summary":"旧的"}})"));
  EXPECT_EQ(SummaryEngine::readFolderSummaries(folder.root), (QHash<QString, QString>{}));

  EXPECT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, {"a.md"}, {}).value("a.md"), "标题");
  EXPECT_EQ(index().value("a.md").toObject(),
            (QJsonObject{{"mtime", kSummaryBase}, {"size", 9}, {"summary", "标题"}}));
}

TEST_F(FolderSummariesTest, OnlyRegularFilesInsideTheFolderAreRead) {
  QTemporaryDir outside;
  QFile secret(outside.filePath("secret.md"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("# 机密\n");
  secret.close();
  ASSERT_TRUE(folder.fifo("pipe.md"));
  ASSERT_TRUE(folder.socket("sock.md"));
  ASSERT_TRUE(folder.link(outside.filePath("secret.md"), "leak.md"));
  ASSERT_TRUE(folder.write("inner/real.md", "# 真的\n", kSummaryBase));
  ASSERT_TRUE(folder.link(folder.path("inner/real.md"), "alias.md"));

  const QHash<QString, QString> summaries = SummaryEngine::refreshFolderSummaries(
      folder.root, {"pipe.md", "sock.md", "leak.md", "alias.md", "inner/real.md"}, {});

  EXPECT_EQ(summaries, (QHash<QString, QString>{{"alias.md", "真的"}, {"inner/real.md", "真的"}}));
}

TEST_F(FolderSummariesTest, AHiddenFolderThatLeadsElsewhereIsNotWrittenInto) {
  QTemporaryDir outside;
  ASSERT_TRUE(folder.write("a.md", "# 标题\n", kSummaryBase));
  ASSERT_TRUE(folder.link(outside.path(), ".velto"));

  EXPECT_EQ(SummaryEngine::refreshFolderSummaries(folder.root, {"a.md"}, {}).value("a.md"), "标题");
  EXPECT_FALSE(QFileInfo::exists(QDir(outside.path()).filePath("index.json")));
}

TEST_F(FolderSummariesTest, AFolderWithoutDocumentsGetsNoIndexFile) {
  ASSERT_TRUE(folder.write("main.cpp", "int main() {}\n", kSummaryBase));
  EXPECT_TRUE(SummaryEngine::refreshFolderSummaries(folder.root, {"main.cpp"}, {}).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder.path(".velto")));
}

}  // namespace
