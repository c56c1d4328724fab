#include "AgentTestBed.h"

#include "agent/server/BeneathFile.h"
#include "agent/server/StaleTemporaries.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// What a write killed in the middle of its atomic replace leaves beside its file.
class StaleTemporariesTest : public AgentTestBed {
 protected:
  // Sets the modification time of the entry itself (a link is not followed).
  static void age(const QString& path, std::chrono::seconds ago) {
    const qint64 when = QDateTime::currentSecsSinceEpoch() - ago.count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
  }
  // A leftover of an atomic write of `name` in `folder` (relative), `ago` old.
  QString leftover(const QString& folder, const QString& name, std::chrono::seconds ago) {
    const QString path =
        at(folder) + u'/' + QFile::decodeName(BeneathFile::temporaryName(QFile::encodeName(name)));
    writeFile(path, QByteArray(2048, 'p'));
    age(path, ago);
    return path;
  }
};

TEST_F(StaleTemporariesTest, OnlyTheExactTemporaryFormCounts) {
  for (const char* name :
       {".notes.txt.velto-1f.tmp", ".a.velto-0.tmp", ".x.velto-ffffffffffffffff.tmp",
        ".a.velto-b.txt.velto-12.tmp", ".settings.ini.velto-1a2b.tmp.lock"})
    EXPECT_TRUE(BeneathFile::isTemporaryName(name)) << name;
  for (const char* name :
       {"notes.txt.velto-1f.tmp", ".velto-1f.tmp", ".n.velto-.tmp", ".n.velto-1F.tmp",
        ".n.velto-12345678901234567.tmp", ".n.velto-xyz.tmp", ".n.velto-12.tmp.bak",
        ".n.velto-12.TMP", ".n.velto-12", ".velto-download-1.part", ".n.velto 12.tmp",
        ".n.velto-12.tmp.lock.lock", ".n.velto-12.lock"})
    EXPECT_FALSE(BeneathFile::isTemporaryName(name)) << name;
  for (int i = 0; i < 20; ++i) {
    const QByteArray made = BeneathFile::temporaryName("报告.docx");
    EXPECT_TRUE(BeneathFile::isTemporaryName(made)) << made.toStdString();
  }
}

TEST_F(StaleTemporariesTest, TheFirstChangeInAFolderSweepsOldLeftoversAndNothingElse) {
  const QString outside = home() + "/outside-" + QFileInfo(folder()).fileName();
  QDir().mkpath(outside + "/dir");
  writeFile(outside + "/secret.txt", "outside");
  const QString outsideLeftover =
      outside + "/dir/" + QFile::decodeName(BeneathFile::temporaryName("x.txt"));
  writeFile(outsideLeftover, "outside leftover");
  age(outsideLeftover, 1h);

  writeFile(at("big.txt"), "whole");
  const QString crashed = leftover(".", "big.txt", 10min);
  const QString deepCrashed = leftover("a/b/c", "表.xlsx", 3h);
  const QString live = leftover(".", "live.txt", 0s);  // a write under way now
  const QString young = leftover("a", "young.txt", 30s);
  const QString inGit = leftover(".git/objects", "pack", 1h);
  QStringList kept{live, young, inGit};
  // Names that look alike, old as well.
  for (const QString& name :
       {QStringLiteral("big.txt.velto-12.tmp"), QStringLiteral(".big.txt.velto-12.tmp.bak"),
        QStringLiteral(".big.txt.velto-XYZ.tmp"), QStringLiteral("notes.tmp"),
        QStringLiteral(".velto-download-1.part")}) {
    writeFile(at(name), "mine");
    age(at(name), 1h);
    kept.append(at(name));
  }
  // A folder of that form, a link of that form to a file outside, a link to a folder outside.
  const QString folderLike = at(QFile::decodeName(BeneathFile::temporaryName("dir")));
  QDir().mkpath(folderLike);
  age(folderLike, 1h);
  const QString linkLike = at(QFile::decodeName(BeneathFile::temporaryName("link")));
  makeLink(outside + "/secret.txt", linkLike);
  age(linkLike, 1h);
  makeLink(outside + "/dir", at("linked"));
  kept << folderLike << linkLike;

  // Reading changes nothing, and sweeps nothing.
  EXPECT_EQ(run("file_read", {{"path", "big.txt"}}).value("ok"), QJsonValue(true));
  EXPECT_TRUE(QFileInfo::exists(crashed));

  const LogCapture log(QStringLiteral("NativeAPI"));
  const QJsonObject written = run("file_write", {{"path", "new.txt"}, {"content", "新内容"}});
  EXPECT_EQ(written.value("ok"), QJsonValue(true));
  EXPECT_EQ(readFile(at("new.txt")), "新内容");

  EXPECT_FALSE(QFileInfo::exists(crashed));
  EXPECT_FALSE(QFileInfo::exists(deepCrashed));
  for (const QString& path : kept)
    EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
  EXPECT_EQ(readFile(at("big.txt")), "whole");
  EXPECT_EQ(readFile(outside + "/secret.txt"), "outside");
  EXPECT_TRUE(QFileInfo::exists(outsideLeftover));
  EXPECT_TRUE(log.messages().contains(QStringLiteral("🧹 清理残留临时文件 2 个 ") +
                                      folder().right(50)))
      << log.messages().join(u'\n').toStdString();
}

TEST_F(StaleTemporariesTest, AFolderIsSweptAgainOnlyAfterTheInterval) {
  const auto start = std::chrono::steady_clock::now() + 24h;
  const QString first = leftover(".", "one.txt", 1h);
  EXPECT_EQ(StaleTemporaries::sweepIfDue(folder(), start), 1);
  EXPECT_FALSE(QFileInfo::exists(first));

  const QString second = leftover(".", "two.txt", 1h);
  EXPECT_EQ(StaleTemporaries::sweepIfDue(folder(), start + 1min), 0);
  EXPECT_TRUE(QFileInfo::exists(second));
  EXPECT_EQ(StaleTemporaries::sweepIfDue(folder(), start + StaleTemporaries::sweepInterval), 1);
  EXPECT_FALSE(QFileInfo::exists(second));
}

}  // namespace
