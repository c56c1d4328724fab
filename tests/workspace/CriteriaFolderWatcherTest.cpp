// The criteria folder watcher on real inotify events in a temporary folder: which saves fire,
// after how long a quiet time, and how a retarget ends a pending fire; plus the relevance rule
// and the folder canonicalisation.
#include "core/LoggedText.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "workspace/projects/CriteriaFolderWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

void save(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

struct Fire {
  QString folder;
  int count = 0;
  QString first;
  qint64 afterMSecs = 0;
};

class CriteriaFolderWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = QFileInfo(dir.path()).canonicalFilePath();
  }
  void watchWith(CriteriaFolderWatcher& watcher, const QString& folder) {
    QObject::connect(&watcher, &CriteriaFolderWatcher::fired, &receiver,
                     [this](const QString& f, int count, const QString& first) {
                       fires.append({f, count, first, clock.elapsed()});
                     });
    QObject::connect(&watcher, &CriteriaFolderWatcher::watching, &receiver,
                     [this](const QString& f) { watched.append(f); });
    watcher.watch(folder);
    ASSERT_TRUE(waitUntil([&] { return !watched.isEmpty(); }));
  }

  QTemporaryDir dir;
  QString root;
  QObject receiver;
  QList<Fire> fires;
  QStringList triggered;
  QStringList watched;
  QElapsedTimer clock;
};

TEST_F(CriteriaFolderWatcherTest, ADocumentSaveFiresOnceAfterTheQuietTimeAndOwnWritesNever) {
  const LogCapture log(QStringLiteral("Criteria"));
  CriteriaFolderWatcher watcher([this](const QString& folder) { triggered.append(folder); });
  save(dir.filePath("docs/keep.md"));
  watchWith(watcher, dir.path());
  EXPECT_TRUE(log.messages().contains(QStringLiteral("文件夹监听已挂上 folder=") +
                                      LoggedText::path(root) + QStringLiteral(" debounce=4.0s")));
  watcher.watch(dir.path());
  clock.start();
  save(dir.filePath(".velto/criteria_state.json"));
  save(dir.filePath(".velto/criteria.md"));
  save(dir.filePath("notes/.drafts/x.md"));
  save(dir.filePath("photo.png"));
  save(dir.filePath("docs/会议纪要.MD"));
  // The fire is signalled first and the extraction it starts follows in a later turn.
  ASSERT_TRUE(waitUntil([&] { return !fires.isEmpty() && !triggered.isEmpty(); },
                        std::chrono::seconds(10)));
  ASSERT_EQ(fires.size(), 1);
  EXPECT_EQ(fires[0].folder, root);
  EXPECT_EQ(fires[0].count, 1);
  EXPECT_EQ(fires[0].first, QStringLiteral("docs/会议纪要.MD"));
  EXPECT_GE(fires[0].afterMSecs, 4000);
  EXPECT_EQ(triggered, QStringList{root});
  EXPECT_EQ(watched, QStringList{root}) << "watching the same folder again makes no new watch";
  EXPECT_EQ(log.messages().filter(QStringLiteral("文件夹监听已挂上")).size(), 1);
}

// The folders below the root are watched by a walk on the shared pool, which a loaded machine
// may run late: a save made the moment the watch is announced is still seen.
TEST_F(CriteriaFolderWatcherTest, AWatchIsAnnouncedOnlyOnceTheFoldersBelowAreWatched) {
  save(dir.filePath("docs/keep.md"));
  QThreadPool& pool = *QThreadPool::globalInstance();
  const int holders = pool.maxThreadCount();
  auto held = std::make_shared<QSemaphore>();
  auto gate = std::make_shared<QSemaphore>();
  for (int i = 0; i < holders; ++i)
    pool.start([held, gate] {
      held->release();
      gate->acquire();
    });
  ASSERT_TRUE(held->tryAcquire(holders, 5000));
  const LogCapture log(QStringLiteral("Criteria"));
  CriteriaFolderWatcher watcher([this](const QString& folder) { triggered.append(folder); }, 200);
  QObject::connect(&watcher, &CriteriaFolderWatcher::fired, &receiver,
                   [this](const QString& f, int count, const QString& first) {
                     fires.append({f, count, first, 0});
                   });
  // Written on the watcher's thread as the announcement is made, before anything else runs.
  const QString saved = dir.filePath("docs/new.md");
  QObject::connect(&watcher, &CriteriaFolderWatcher::watching, [saved](const QString& folder) {
    if (folder.isEmpty()) return;
    QFile file(saved);
    if (file.open(QIODevice::WriteOnly)) file.write("x");
  });
  watcher.watch(dir.path());
  // The root is watched; the walk below waits for the pool.
  const bool started = waitUntil([&] { return !log.messages().isEmpty(); });
  gate->release(holders);
  ASSERT_TRUE(started);
  // The trigger runs on the watcher's thread right after `fired` is queued to this one.
  ASSERT_TRUE(waitUntil([&] { return !fires.isEmpty() && !triggered.isEmpty(); }));
  EXPECT_EQ(fires[0].first, QStringLiteral("docs/new.md"));
  EXPECT_EQ(triggered, QStringList{root});
}

TEST_F(CriteriaFolderWatcherTest, FoldersMadeAfterTheStartAreWatchedAndRetargetingCancels) {
  CriteriaFolderWatcher watcher([this](const QString& folder) { triggered.append(folder); }, 200);
  watchWith(watcher, dir.path());
  QDir().mkpath(dir.filePath("new/deeper"));
  // The new folders' watches are added when their creation is read; a file written right away
  // may land before, so the test writes until the change is seen.
  ASSERT_TRUE(waitUntil(
      [&] {
        save(dir.filePath("new/deeper/report.docx"));
        return !fires.isEmpty();
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(fires.last().first, QStringLiteral("new/deeper/report.docx"));

  const LogCapture log(QStringLiteral("Criteria"));
  const int before = int(triggered.size());
  save(dir.filePath("plan.md"));
  watcher.watch(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return watched.size() == 2; }));
  EXPECT_EQ(watched.last(), QString());
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("文件夹监听已停 folder=") + LoggedText::path(root)));
  save(dir.filePath("later.md"));
  // The stop cancelled what was pending; a fresh watch elsewhere shows the thread is idle.
  QTemporaryDir other;
  watcher.watch(other.path());
  ASSERT_TRUE(waitUntil([&] { return watched.size() == 3; }));
  save(other.filePath("x.txt"));
  ASSERT_TRUE(waitUntil([&] { return triggered.size() == before + 1; }));
  EXPECT_EQ(triggered.last(), QFileInfo(other.path()).canonicalFilePath());
}

TEST_F(CriteriaFolderWatcherTest, AMissingFolderLeavesTheWatcherIdleAndLogsTheFailedStart) {
  const LogCapture log(QStringLiteral("Criteria"));
  CriteriaFolderWatcher watcher({});
  const QString missing = dir.filePath("gone");
  watcher.watch(missing);
  ASSERT_TRUE(waitUntil([&] { return !log.messages().isEmpty(); }));
  EXPECT_TRUE(
      log.messages()[0].startsWith(QStringLiteral("🛑 文件夹监听启动失败 folder=") +
                                   LoggedText::path(root + QStringLiteral("/gone"))));
  EXPECT_TRUE(log.messages()[0].endsWith(
      QStringLiteral(" —— 可能是系统 inotify 上限或权限，改文档不会被察觉")))
      << log.messages()[0].toStdString();
  QDir().mkpath(missing);
  watchWith(watcher, missing);
  EXPECT_EQ(watched, QStringList{root + QStringLiteral("/gone")}) << "the same folder tries again";
}

TEST(CriteriaFolderWatcherRules, RelevanceFollowsKindsAndHiddenPlaces) {
  const QList<std::pair<QString, bool>> cases = {
      {"", false},
      {".velto", false},
      {".velto/criteria.md", false},
      {"notes/.drafts/x.md", false},
      {".hidden.md", false},
      {"photo.png", false},
      {"report.docx", true},
      {"notes/会议纪要.MD", true},
      {"~$report.docx", true},
      {"data.csv", true},
      {"slides.pptx", true},
  };
  for (const auto& [path, relevant] : cases)
    EXPECT_EQ(CriteriaFolderWatcher::isRelevant(path), relevant) << path.toStdString();
  EXPECT_EQ(CriteriaFolderWatcher::relativeTo("/a/b", "/a/b"), QString());
  EXPECT_EQ(CriteriaFolderWatcher::relativeTo("/a/b", "/a/b/c/d.md"), QStringLiteral("c/d.md"));
  EXPECT_EQ(CriteriaFolderWatcher::relativeTo("/a/b", "/a/bc/d.md"), std::nullopt);
}

TEST(CriteriaFolderWatcherRules, CanonicalPathsExpandHomeResolveLinksAndDropPrivate) {
  EXPECT_EQ(canonicalFolderPath("/private"), QStringLiteral("/private"));
  EXPECT_EQ(canonicalFolderPath("/private/tmp/work"), QStringLiteral("/tmp/work"));
  const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
  QDir().mkpath(QDir::homePath() + "/Documents");
  EXPECT_EQ(canonicalFolderPath("~/Documents"), home + QStringLiteral("/Documents"));
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("real"));
  ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("alias")));
  EXPECT_EQ(canonicalFolderPath(dir.filePath("alias")),
            QFileInfo(dir.filePath("real")).canonicalFilePath());
}

}  // namespace
