#include "OfficeCommand.h"
#include "support/BuildPaths.h"

#include "support/OfficeFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class OfficeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    QList<QStringList> budget{{"月份", "收入", "支出", "结余"}};
    for (int month = 1; month <= 3; ++month) {
      budget.append(
          {QString::number(month), "100", "40", QStringLiteral("=B%1-C%1|60").arg(month + 1)});
    }
    ASSERT_TRUE(
        OfficeFixture::writeWorkbook(path("budget.xlsx"), {{"预算", budget}, {"Empty", {}}}));
    ASSERT_TRUE(OfficeFixture::writeDocument(
        path("plan.docx"),
        {{"Title", "年度计划"}, {"", "第一段正文"}, {"Heading1", "目标"}, {"", "第二段正文"}}));
    ASSERT_TRUE(OfficeFixture::writePresentation(
        path("deck.pptx"), {{"开场", "欢迎各位"}, {"数据", "收入增长", "成本下降"}}));
  }

  QString path(const QString& name) const { return folder.filePath(name); }

  static QJsonObject json(const OfficeCommandResult& result) {
    return QJsonDocument::fromJson(result.out).object();
  }
  static QString out(const OfficeCommandResult& result) { return QString::fromUtf8(result.out); }

  QTemporaryDir folder;
};

TEST_F(OfficeToolTest, AWorkbookOutlineNamesEachSheetWithItsSizeAndFormulas) {
  const OfficeCommandResult result =
      OfficeCommand::run({"view", path("budget.xlsx"), "outline", "--json"});

  ASSERT_EQ(result.status, 0) << result.err.toStdString();
  const QJsonObject body = json(result);
  EXPECT_EQ(body.value("ok"), QJsonValue(true));
  EXPECT_EQ(
      body.value("data").toObject().value("sheets").toArray(),
      (QJsonArray{QJsonObject{{"name", "预算"}, {"rows", 4}, {"cols", 4}, {"formulas", 3}},
                  QJsonObject{{"name", "Empty"}, {"rows", 0}, {"cols", 0}, {"formulas", 0}}}));
}

TEST_F(OfficeToolTest, GetAnswersTheCellsOfARangeWithTheirTextsAndFormulas) {
  const struct {
    const char* path;
    QStringList texts;
  } cases[] = {
      {"/预算/A1:F1", {"月份", "收入", "支出", "结余", "", ""}},
      {"/预算/D2", {"60"}},
      {"/预算",
       {"月份", "收入", "支出", "结余", "1", "100", "40", "60", "2", "100", "40", "60", "3", "100",
        "40", "60"}},
  };
  for (const auto& c : cases) {
    const OfficeCommandResult result =
        OfficeCommand::run({"get", path("budget.xlsx"), QString::fromUtf8(c.path), "--json"});
    ASSERT_EQ(result.status, 0) << c.path << result.err.toStdString();
    const QJsonArray results = json(result).value("data").toObject().value("results").toArray();
    ASSERT_EQ(results.size(), 1) << c.path;
    QStringList texts;
    for (const QJsonValue& child : results[0].toObject().value("children").toArray())
      texts.append(child.toObject().value("text").toString());
    EXPECT_EQ(texts, c.texts) << c.path;
  }
  const OfficeCommandResult cell =
      OfficeCommand::run({"get", path("budget.xlsx"), "/预算/D3", "--json"});
  const QJsonObject d3 = json(cell)
                             .value("data")
                             .toObject()
                             .value("results")
                             .toArray()[0]
                             .toObject()
                             .value("children")
                             .toArray()[0]
                             .toObject();
  EXPECT_EQ(d3.value("formula"), QJsonValue("=B3-C3"));
  EXPECT_EQ(d3.value("ref"), QJsonValue("D3"));
}

TEST_F(OfficeToolTest, TextViewsPrefixEachLineWithItsLocationAndSeparateSlides) {
  const struct {
    const char* name;
    QStringList arguments;
    QString text;
  } cases[] = {
      {"document",
       {"view", path("plan.docx"), "text"},
       "[/body/p[1]] 年度计划\n[/body/p[2]] 第一段正文\n[/body/p[3]] 目标\n[/body/p[4]] "
       "第二段正文\n"},
      {"document cut",
       {"view", path("plan.docx"), "text", "--max-lines", "2"},
       "[/body/p[1]] 年度计划\n[/body/p[2]] 第一段正文\n"},
      {"presentation",
       {"view", path("deck.pptx"), "text"},
       "=== /slide[1] ===\n[/slide[1]/shape[1]] 开场\n[/slide[1]/shape[2]] 欢迎各位\n"
       "=== /slide[2] ===\n[/slide[2]/shape[1]] 数据\n[/slide[2]/shape[2]] 收入增长\n"
       "[/slide[2]/shape[3]] 成本下降\n"},
  };
  for (const auto& c : cases) {
    const OfficeCommandResult result = OfficeCommand::run(c.arguments);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(out(result), c.text) << c.name;
  }
}

TEST_F(OfficeToolTest, GetAnswersDocumentAndPresentationTextWithChildren) {
  const OfficeCommandResult document =
      OfficeCommand::run({"get", path("plan.docx"), "/body/p[3]", "--json"});
  EXPECT_EQ(json(document).value("data").toObject().value("results").toArray()[0].toObject(),
            (QJsonObject{{"path", "/body/p[3]"},
                         {"type", "paragraph"},
                         {"style", "Heading1"},
                         {"text", "目标"},
                         {"children", QJsonArray()}}));

  const OfficeCommandResult deck = OfficeCommand::run({"get", path("deck.pptx"), "/", "--json"});
  const QJsonArray slides = json(deck)
                                .value("data")
                                .toObject()
                                .value("results")
                                .toArray()[0]
                                .toObject()
                                .value("children")
                                .toArray();
  ASSERT_EQ(slides.size(), 2);
  const QJsonObject second = slides[1].toObject();
  EXPECT_EQ(second.value("title"), QJsonValue("数据"));
  EXPECT_EQ(second.value("text"), QJsonValue("数据\n收入增长\n成本下降"));
  EXPECT_EQ(second.value("children").toArray().size(), 3);
}

TEST_F(OfficeToolTest, BadCommandsAndFilesFailWithAClearMessage) {
  ASSERT_EQ(::mkfifo(path("pipe.docx").toLocal8Bit().constData(), 0600), 0);
  QFile junk(path("junk.xlsx"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a zip");
  junk.close();
  const struct {
    const char* name;
    QStringList arguments;
    int status;
    QString message;
  } cases[] = {
      {"unknown command",
       {"convert", path("plan.docx")},
       2,
       "dazozerar: unknown command \"convert\"; known commands: view, get\n"},
      {"no command", {}, 2, "dazozerar: no command given\n"},
      {"unknown view",
       {"view", path("plan.docx"), "html"},
       2,
       "dazozerar: unknown view \"html\"; known views: text, outline\n"},
      {"no zip",
       {"view", path("junk.xlsx"), "outline", "--json"},
       1,
       "dazozerar: " + path("junk.xlsx") + " is not an office document (no zip archive)\n"},
      {"a pipe is never opened for reading",
       {"view", path("pipe.docx"), "text"},
       1,
       "dazozerar: " + path("pipe.docx") + " is not a regular file\n"},
      {"missing file",
       {"view", path("gone.docx"), "text"},
       1,
       "dazozerar: cannot open " + path("gone.docx") + "\n"},
      {"unknown sheet",
       {"get", path("budget.xlsx"), "/Nope/A1", "--json"},
       1,
       "dazozerar: no sheet named Nope\n"},
      {"no slide",
       {"get", path("deck.pptx"), "/slide[9]", "--json"},
       1,
       "dazozerar: no slide at /slide[9]\n"},
  };
  for (const auto& c : cases) {
    const OfficeCommandResult result = OfficeCommand::run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_TRUE(result.out.isEmpty()) << c.name;
    EXPECT_TRUE(QString::fromUtf8(result.err).startsWith(c.message))
        << c.name << result.err.toStdString();
  }
}

TEST_F(OfficeToolTest, TheProgramAnswersOnItsStandardStreamsWithItsExitStatus) {
  QProcess tool;
  tool.start(QString::fromStdString(velto::test::buildPath(VELTO_OFFICE_TOOL_PROGRAM)),
             {"view", path("budget.xlsx"), "outline", "--json"});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_EQ(QJsonDocument::fromJson(tool.readAllStandardOutput())
                .object()
                .value("data")
                .toObject()
                .value("sheets")
                .toArray()
                .size(),
            2);

  tool.start(QString::fromStdString(velto::test::buildPath(VELTO_OFFICE_TOOL_PROGRAM)),
             {"render", path("plan.docx")});
  ASSERT_TRUE(tool.waitForFinished());
  EXPECT_EQ(tool.exitCode(), 2);
  EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
  EXPECT_EQ(tool.readAllStandardError(),
            "dazozerar: unknown command \"render\"; known commands: view, get\n");
}

}  // namespace
