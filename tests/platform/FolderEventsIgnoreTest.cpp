// The folder events on real inotify in a real folder whose .gitignore files leave folders and
// files out: nothing they leave out is watched or reported, and a changed .gitignore takes
// effect on the watches it concerns.
#include "platform/FolderEvents.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& text = "x") {
  QDir().mkpath(path.left(path.lastIndexOf(u'/')));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(text);
}

class FolderEventsIgnoreTest : public testing::Test {
 protected:
  void SetUp() override {
    root = temporaryHome() + QStringLiteral("/Project");
    writeFile(root + "/.gitignore", "build/\n*.log\n/out\n");
    writeFile(root + "/sub/.gitignore", "cache/\n");
    for (const char* made :
         {"build/x", "src/build", "src/out", "out", "sub/cache/deep", "sub/kept", "logs.log"})
      QDir().mkpath(root + u'/' + QString::fromLatin1(made));
    writeFile(root + "/out/before.txt");
    QObject::connect(&events, &FolderEvents::batch,
                     [this](const QStringList& paths) { seen += paths; });
    QObject::connect(&events, &FolderEvents::treeWatched, [this] { walked = true; });
    ASSERT_TRUE(events.start(root));
    ASSERT_TRUE(waitUntil([&] { return walked; }));
  }

  // Writes `kept` last and waits for it: inotify reports the changes of one queue in order, so
  // whatever was written before it and reported is in by then.
  void writeThenAwait(const QStringList& left, const QString& kept) {
    for (const QString& path : left) writeFile(root + u'/' + path);
    writeFile(root + u'/' + kept);
    ASSERT_TRUE(waitUntil([&] { return seen.contains(root + u'/' + kept); }))
        << seen.join(u' ').toStdString();
  }

  QStringList seenBelow(const QString& folder) const {
    QStringList found;
    for (const QString& path : seen)
      if (path == root + u'/' + folder || path.startsWith(root + u'/' + folder + u'/'))
        found.append(path);
    return found;
  }

  FolderEvents events{20};
  QString root;
  QStringList seen;
  bool walked = false;
};

TEST_F(FolderEventsIgnoreTest, WhatTheGitignoreFilesLeaveOutIsNeitherWatchedNorReported) {
  // The root, src, src/out (only the root's "out" is anchored), sub, sub/kept; not build, a
  // folder whose name ends like a left-out file, the anchored out or the nested file's cache.
  EXPECT_EQ(events.watchCount(), 5);
  writeThenAwait({"build/x/a.txt", "src/build/b.txt", "out/c.txt", "sub/cache/deep/d.txt",
                  "notes.log", "src/e.log"},
                 "src/out/kept.txt");
  for (const char* left : {"build", "src/build", "out", "sub/cache", "notes.log", "src/e.log"})
    EXPECT_TRUE(seenBelow(QString::fromLatin1(left)).isEmpty())
        << left << ": " << seen.join(u' ').toStdString();

  // A folder that arrives is walked with the patterns too, its own .gitignore among them.
  writeFile(root + "/later/.gitignore", "private/\n");
  QDir().mkpath(root + "/later/private");
  QDir().mkpath(root + "/later/build");
  writeThenAwait({"later/private/p.txt", "later/build/b.txt"}, "later/open.txt");
  EXPECT_TRUE(seenBelow("later/private").isEmpty()) << seen.join(u' ').toStdString();
  EXPECT_TRUE(seenBelow("later/build").isEmpty()) << seen.join(u' ').toStdString();
  EXPECT_EQ(events.watchCount(), 6);
}

TEST_F(FolderEventsIgnoreTest, AChangedGitignoreWatchesWhatItBringsBackAndDropsWhatItLeavesOut) {
  ASSERT_EQ(events.watchCount(), 5);
  // "out" comes back and "src" goes: the watches follow, and what came back is reported as
  // arrived, since its changes went unseen while it was left out.
  writeFile(root + "/.gitignore", "build/\n*.log\nsrc/\n");
  ASSERT_TRUE(waitUntil([&] { return events.watchCount() == 4; }));  // root, out, sub, sub/kept
  ASSERT_TRUE(waitUntil([&] { return seen.contains(root + "/out/before.txt"); }))
      << seen.join(u' ').toStdString();
  seen.clear();
  writeThenAwait({"src/out/gone.txt", "src/new.txt"}, "out/now.txt");
  EXPECT_TRUE(seenBelow("src").isEmpty()) << seen.join(u' ').toStdString();

  // A nested file's "!" brings its folder back below it.
  writeFile(root + "/sub/.gitignore", "cache/\n!cache/\n");
  ASSERT_TRUE(waitUntil([&] { return events.watchCount() == 6; }));  // sub/cache, sub/cache/deep
  writeThenAwait({}, "sub/cache/deep/back.txt");
}

}  // namespace
