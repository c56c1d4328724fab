#include "features/preview/CSVGrid.h"
#include "features/preview/FilePreviewKind.h"
#include "features/preview/FilePreviewPaneWidth.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FilePreviewKindTest, KindsFollowTheDesktopsExtensionRule) {
  const struct {
    const char* path;
    FilePreviewKind kind;
  } cases[] = {
      {"/w/README.MD", FilePreviewKind::markdown},
      {"/w/notes.mdown", FilePreviewKind::markdown},
      {"/w/data.TSV", FilePreviewKind::csv},
      {"/w/book.xlsx", FilePreviewKind::spreadsheet},
      {"/w/macro.xlsm", FilePreviewKind::spreadsheet},
      {"/w/book.xls", FilePreviewKind::other},
      {"/w/photo.png", FilePreviewKind::other},
      {"/w/report.pdf", FilePreviewKind::other},
      {"/w/page.htm", FilePreviewKind::html},
      {"/w/.env", FilePreviewKind::other},
      {"/w/Makefile", FilePreviewKind::other},
      {"/w/settings.env", FilePreviewKind::text},
      {"/w/a.b/run.log", FilePreviewKind::text},
      {"/w/trailing.", FilePreviewKind::other},
      {"/w/sub.title.srt", FilePreviewKind::text},
  };
  for (const auto& c : cases) EXPECT_EQ(FilePreviewKinds::forPath(c.path), c.kind) << c.path;
}

TEST(FilePreviewKindTest, InsideComparesWhereThePathsReallyAre) {
  QTemporaryDir root;
  const QString work = root.filePath("work");
  const QString outside = root.filePath("outside");
  QDir().mkpath(work + "/docs");
  QDir().mkpath(outside);
  QFile(outside + "/secret.txt").open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(outside, work + "/escape"));
  ASSERT_TRUE(QFile::link(outside + "/secret.txt", work + "/alias.txt"));
  QDir().mkpath(temporaryHome() + "/work");
  const struct {
    QString path;
    QString folder;
    bool inside;
  } cases[] = {
      {work, work, false},
      {work + "/", work, false},
      {work + "/docs/a.md", work, true},
      {work + "/docs/not-there-yet.md", work, true},
      {root.filePath("workbench/a.md"), work, false},
      {work + "/docs/../../outside/secret.txt", work, false},
      {"/a/b/../c/x.txt", "/a/c", true},
      {"~/work/a.md", temporaryHome() + "/work", true},
      {work + "/escape/secret.txt", work, false},
      {work + "/alias.txt", work, false},
      {work + "/docs/a.md", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FilePreviewKinds::isPathInside(c.path, c.folder), c.inside)
        << c.path.toStdString() << " in " << c.folder.toStdString();
}

TEST(CSVGridTest, SplitsLinesAndFieldsAsTheFileWritesThem) {
  const struct {
    QString line;
    QStringList fields;
  } cases[] = {
      {"\"x,y\",z", {"x,y", "z"}},
      {"say \"\"hi\"\",b", {"say hi", "b"}},
      {"\"say \"\"hi\"\"\",b", {"say \"hi\"", "b"}},
      {"a,b,", {"a", "b", ""}},
      {"a\tb,c", {"a\tb", "c"}},
      {"a\tb\tc", {"a", "b", "c"}},
      {"a,\"open, b, c", {"a", "open, b, c"}},
      {"", {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CSVGrid::splitFields(c.line), c.fields) << c.line.toStdString();

  const QList<QStringList> rows = CSVGrid::parseRows("a,b\r\n\r\n   \nc,d\n");
  EXPECT_EQ(rows, (QList<QStringList>{{"a", "b"}, {"c", "d"}}));
  EXPECT_TRUE(CSVGrid::parseRows(" \t \n\n").isEmpty());

  QString many;
  for (int line = 0; line < 502; ++line) many += QStringLiteral("r%1,v\n").arg(line);
  EXPECT_EQ(CSVGrid::parseRows(many).size(), 501);
  EXPECT_EQ(CSVGrid::parseRows(many).last().first(), "r500");
  EXPECT_EQ(CSVGrid::countRows(many), 502);
}

TEST(FilePreviewPaneWidthTest, WidthsShareTheRowWithTheChat) {
  using namespace FilePreviewPaneWidth;
  const struct {
    double host;
    double stored;
    double width;
  } cases[] = {
      {1000, 0, 460}, {1000, 900, 680}, {600, 0, 300},  {600, 700, 300},
      {0, 0, 552},    {0, 900, 760},    {2000, 0, 760}, {700, 0, 380},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paneWidth(c.host, c.stored), c.width) << c.host << " " << c.stored;
  EXPECT_EQ(draggedWidth(460, -100, 1200), 560);
  EXPECT_EQ(draggedWidth(460, 1000, 1200), 300);
  EXPECT_EQ(draggedWidth(460, -1000, 0), 760);
  EXPECT_FALSE(hostWidthMoved(1000, 1000.4));
  EXPECT_TRUE(hostWidthMoved(1000, 1000.6));
}

}  // namespace
