#include "chat/composer/MentionFileScanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void scanTouch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
}

QStringList scanPaths(const QList<MentionFileSuggestion>& list) {
  QStringList out;
  for (const MentionFileSuggestion& s : list) out.append(s.relativePath);
  return out;
}

TEST(MentionFileScannerTest, WalksSortedDepthFirstAndSkipsHiddenBuildAndLinks) {
  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* rel : {"b.md", "A.txt", "src/main.cpp", "src/.hidden", ".git/config",
                          "node_modules/x.js", "build/out.o", "Build/keep.txt", "noext"})
    scanTouch(root + "/" + rel);
  // A link loop and a link to a file: neither is followed nor listed.
  ASSERT_EQ(::symlink(root.toUtf8().constData(), (root + "/src/loop").toUtf8().constData()), 0);
  ASSERT_EQ(
      ::symlink((root + "/b.md").toUtf8().constData(), (root + "/link.md").toUtf8().constData()),
      0);
  ASSERT_EQ(::mkfifo((root + "/pipe").toUtf8().constData(), 0600), 0);

  const QList<MentionFileSuggestion> all = MentionFileScanner::listCandidates(root + "/");
  EXPECT_EQ(scanPaths(all),
            (QStringList{"A.txt", "Build/keep.txt", "b.md", "noext", "src/main.cpp"}));
  EXPECT_EQ(all[4].name, QStringLiteral("main.cpp"));
  EXPECT_EQ(all[4].path, root + "/src/main.cpp");

  const struct {
    QString query;
    QStringList found;
  } cases[] = {
      {QString(), scanPaths(all)},
      {QStringLiteral("MAIN"), {"src/main.cpp"}},
      {QStringLiteral("src"), {"src/main.cpp"}},
      {QStringLiteral("build"), {"Build/keep.txt"}},
      {QStringLiteral("zzz"), {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scanPaths(MentionFileScanner::filter(all, c.query)), c.found)
        << c.query.toStdString();

  EXPECT_TRUE(MentionFileScanner::listCandidates(root + "/missing").isEmpty());
}

TEST(MentionFileScannerTest, StopsEnteringFoldersAfterFourHundred) {
  QTemporaryDir dir;
  for (int i = 0; i < 500; ++i)
    scanTouch(dir.path() + QStringLiteral("/a%1.txt").arg(i, 3, 10, QChar('0')));
  scanTouch(dir.path() + "/z/late.txt");
  const QList<MentionFileSuggestion> all = MentionFileScanner::listCandidates(dir.path());
  EXPECT_EQ(all.size(), 500);
  EXPECT_FALSE(scanPaths(all).contains("z/late.txt"));
}

TEST(MentionFileScannerTest, OnlyTheNewestScanDelivers) {
  QTemporaryDir dir;
  for (int i = 0; i < 12; ++i)
    scanTouch(dir.path() + QStringLiteral("/f%1.md").arg(i, 2, 10, QChar('0')));
  scanTouch(dir.path() + "/other.txt");
  MentionFileScanner scanner;
  QList<QStringList> delivered;
  scanner.scan(dir.path(), "md", [&](const auto& list) { delivered.append(scanPaths(list)); });
  scanner.scan(dir.path(), "OTHER", [&](const auto& list) { delivered.append(scanPaths(list)); });
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  ASSERT_EQ(delivered.size(), 1);
  EXPECT_EQ(delivered.first(), QStringList{"other.txt"});

  delivered.clear();
  scanner.scan(dir.path(), "", [&](const auto& list) { delivered.append(scanPaths(list)); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isEmpty(); }, 5000));
  EXPECT_EQ(delivered.first().size(), MentionFileScanner::shownLimit);

  delivered.clear();
  scanner.scan(dir.path(), "", [&](const auto& list) { delivered.append(scanPaths(list)); });
  scanner.cancel();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_TRUE(delivered.isEmpty());
}

}  // namespace
