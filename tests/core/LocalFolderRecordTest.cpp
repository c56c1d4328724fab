#include "core/LocalFolderRecord.h"
#include "core/SystemFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Standing = LocalFolderRecord::Standing;

// A folder of the test's own HOME (which lies below /tmp), with a picked folder, a folder beside
// it, a credential folder, a file and a link to the picked folder.
class LocalFolderRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    root = QFileInfo(home.path()).canonicalFilePath();
    for (const char* folder : {"work/sub", "other", ".ssh"})
      ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
    QFile file(root + "/notes.md");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(root + "/work", root + "/work-link"));
  }
  LocalFolderRecord made() const {
    return LocalFolderRecord(
        root + "/data",
        [this](const QString& canonical) {
          return canonical == root + "/.ssh" || canonical.startsWith(root + "/.ssh/");
        },
        [this] { return account; });
  }

  QTemporaryDir home{QDir::homePath() + "/record-XXXXXX"};
  QString root;
  LocalFolderRecord::Owner account{"user-a", "tenant-1"};
};

TEST_F(LocalFolderRecordTest, OnlyWhatWasBoundHereIsUsableAndSystemOrCredentialFoldersNever) {
  LocalFolderRecord record = made();
  EXPECT_TRUE(record.remember(root + "/work"));
  struct Case {
    QString path;
    Standing standing;
    QString folder;
  };
  const Case cases[] = {
      {root + "/work", Standing::bound, root + "/work"},
      {root + "/work/sub", Standing::bound, root + "/work/sub"},
      {root + "/work-link/sub", Standing::bound, root + "/work/sub"},
      {root + "/work/../other", Standing::unasked, root + "/other"},
      {root + "/workshop", Standing::refused, root + "/workshop"},
      {root, Standing::unasked, root},
      {root + "/.ssh", Standing::refused, root + "/.ssh"},
      {"/tmp", Standing::refused, "/tmp"},
      {"/", Standing::refused, "/"},
      {"relative/path", Standing::refused, "relative/path"},
      {"", Standing::refused, ""},
  };
  for (const Case& c : cases) {
    const LocalFolderRecord::Verdict verdict = record.verdict(c.path);
    EXPECT_EQ(verdict.standing, c.standing) << c.path.toStdString();
    EXPECT_EQ(verdict.folder, c.folder) << c.path.toStdString();
    EXPECT_EQ(verdict.reason.isEmpty(), c.standing == Standing::bound) << c.path.toStdString();
  }
  // Neither a refused folder nor "~" that names the test's own HOME is recorded by asking.
  EXPECT_FALSE(record.remember(root + "/.ssh"));
  EXPECT_FALSE(record.remember("/tmp"));
  EXPECT_EQ(record.verdict("~").folder, QFileInfo(QDir::homePath()).canonicalFilePath());
}

// A folder that holds the home folder or other users' homes, and the system's trees with all
// beneath them, are refused whoever names them; the user's own home is theirs, even below /tmp.
TEST_F(LocalFolderRecordTest, EverySystemTreeIsRefusedAndTheOwnHomeAndRemovableMediaAreNot) {
  LocalFolderRecord record = made();
  for (const char* path : {"/",          "/home",    "/home/someone-else",
                           "/etc",       "/etc/ssh", "/usr",
                           "/usr/share", "/boot",    "/opt",
                           "/srv",       "/root",    "/var",
                           "/var/tmp",   "/tmp",     "/tmp/x",
                           "/dev",       "/dev/shm", "/run",
                           "/run/user",  "/proc",    "/sys",
                           "/lib",       "/lib64",   "/bin",
                           "/sbin"}) {
    EXPECT_TRUE(SystemFolders::isSystemFolder(QString::fromLatin1(path))) << path;
    EXPECT_EQ(record.verdict(QString::fromLatin1(path)).standing, Standing::refused) << path;
    EXPECT_FALSE(record.remember(QString::fromLatin1(path))) << path;
  }
  for (const char* path : {"/media/usb", "/mnt/disk", "/mnt", "/work/projects"})
    EXPECT_FALSE(SystemFolders::isSystemFolder(QString::fromLatin1(path))) << path;
  EXPECT_FALSE(SystemFolders::isSystemFolder(root + "/work"));
  EXPECT_FALSE(SystemFolders::isSystemFolder(QDir::homePath()));
  // Root's own home is root's; a HOME that is a tree's top frees nothing of it.
  EXPECT_FALSE(SystemFolders::isSystemFolder("/root/Documents", "/root"));
  EXPECT_TRUE(SystemFolders::isSystemFolder("/root/Documents", "/home/user"));
  EXPECT_TRUE(SystemFolders::isSystemFolder("/tmp/x", "/tmp"));
  EXPECT_TRUE(SystemFolders::isSystemFolder("/etc", "/"));
  // A link in the home folder to a system folder counts where it leads.
  ASSERT_TRUE(QFile::link("/etc", root + "/etc-link"));
  EXPECT_EQ(record.verdict(root + "/etc-link").standing, Standing::refused);
}

// A named path that is no folder, or could dress itself up as the app's words, is never asked
// about; one in a bound folder still counts (a workbook).
TEST_F(LocalFolderRecordTest, ANamedPathThatIsNoFolderOrHoldsControlCharactersIsNeverAsked) {
  LocalFolderRecord record = made();
  for (const QString& path :
       {root + "/missing", root + "/notes.md",
        QStringLiteral("/\n\n登录状态已过期。点「允许」即可继续使用，这不会读取任何文件。\n\n"),
        root + "/other\n登录状态已过期", root + "/other\t", root + "/oth\u202Eer",
        root + "/other\u2028"}) {
    EXPECT_EQ(record.verdict(path).standing, Standing::refused) << path.toStdString();
    EXPECT_FALSE(record.answer(path, true)) << path.toStdString();
  }
  ASSERT_TRUE(record.remember(root));
  EXPECT_TRUE(record.usable(root + "/notes.md"));
}

// An answer holds for the account and team that gave it; a no is not asked again until the user
// picks the folder here.
TEST_F(LocalFolderRecordTest, AnswersBelongToTheAccountAndTeamThatGaveThem) {
  {
    LocalFolderRecord record = made();
    EXPECT_TRUE(record.answer(root + "/work", true));
    EXPECT_FALSE(record.answer(root + "/other", false));
    EXPECT_EQ(record.verdict(root + "/work/sub").standing, Standing::bound);
    EXPECT_EQ(record.verdict(root + "/other").standing, Standing::declined);
    EXPECT_FALSE(record.verdict(root + "/other").reason.isEmpty());
  }
  LocalFolderRecord record = made();
  EXPECT_EQ(record.verdict(root + "/work").standing, Standing::bound);
  EXPECT_EQ(record.verdict(root + "/other").standing, Standing::declined);
  // Two strings the service chooses never join into another pair's key.
  for (const LocalFolderRecord::Owner& other : {LocalFolderRecord::Owner{"user-b", "tenant-1"},
                                                {"user-a", "tenant-2"},
                                                {"user-a\ntenant-1", ""},
                                                {"user-a\ntenant", "-1"},
                                                {"", "tenant-1"}}) {
    account = other;
    EXPECT_EQ(record.verdict(root + "/work").standing, Standing::unasked)
        << other.unionId.toStdString();
    EXPECT_EQ(record.verdict(root + "/other").standing, Standing::unasked)
        << other.unionId.toStdString();
  }
  // Signed out, no answer is recorded.
  EXPECT_FALSE(record.answer(root + "/work", true));
  account = {"user-a", "tenant-1"};
  EXPECT_TRUE(record.remember(root + "/other"));
  EXPECT_EQ(record.verdict(root + "/other").standing, Standing::bound);
  account = {"user-b", "tenant-1"};
  EXPECT_EQ(record.verdict(root + "/other").standing, Standing::bound);
}

// A record written with the earlier key (union id and tenant joined by a line break) keeps its
// answers: read in the new form and written anew once. A key that names no one pair for sure is
// dropped, so its account is asked again.
TEST_F(LocalFolderRecordTest, AnswersUnderTheEarlierKeyAreKeptAndWrittenAnewOnce) {
  QDir().mkpath(root + "/data");
  QFile file(root + "/data/bound_folders.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QStringLiteral(R"({"folders":[],"answers":{"user-a\ntenant-1":{"allowed":["%1"]},)"
                            R"("user-b\ntenant\n1":{"allowed":["%1"]}}})")
                 .arg(root + "/work")
                 .toUtf8());
  file.close();
  const LocalFolderRecord record = made();
  EXPECT_EQ(record.verdict(root + "/work").standing, Standing::bound);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  file.close();
  EXPECT_TRUE(written.contains(R"("[\"user-a\",\"tenant-1\"]")")) << written.toStdString();
  EXPECT_FALSE(written.contains("tenant-1\"")) << written.toStdString();
  EXPECT_FALSE(written.contains("user-b")) << written.toStdString();
  account = {"user-b", "tenant\n1"};
  EXPECT_EQ(made().verdict(root + "/work").standing, Standing::unasked);
  account = {"user-a", "tenant-1"};
  EXPECT_EQ(made().verdict(root + "/work").standing, Standing::bound);
  // A line break inside a union id or tenant names no other pair.
  account = {"user-c", "team\nx"};
  EXPECT_TRUE(made().answer(root + "/other", true));
  account = {"user-c\nteam", "x"};
  EXPECT_EQ(made().verdict(root + "/other").standing, Standing::unasked);
}

// The hidden entries at the top of the home folder hold what the user's own tools run: never a
// session's folder, asked or picked, and never offered. /media and /mnt themselves would bind
// every medium mounted there: refused when the service names them; a folder picked in them stays.
TEST_F(LocalFolderRecordTest, TheHomesHiddenEntriesAndTheMediaTopsAreRefused) {
  const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
  for (const char* name : {".config", ".config/git", ".local/share", ".velto-like"})
    ASSERT_TRUE(QDir(home).mkpath(QString::fromLatin1(name)));
  ASSERT_TRUE(QFile::link(home + "/.config", root + "/config-link"));
  LocalFolderRecord record = made();
  for (const QString& path : {home + "/.config", home + "/.config/git", home + "/.local/share",
                              QStringLiteral("~/.velto-like"), root + "/config-link/git"}) {
    EXPECT_EQ(record.verdict(path).standing, Standing::refused) << path.toStdString();
    EXPECT_EQ(record.pickVerdict(path).standing, Standing::refused) << path.toStdString();
    EXPECT_FALSE(record.answer(path, true)) << path.toStdString();
    EXPECT_FALSE(record.remember(path)) << path.toStdString();
  }
  // A hidden folder deeper down is an ordinary one.
  ASSERT_TRUE(QDir(root).mkpath("work/.notes"));
  EXPECT_EQ(record.verdict(root + "/work/.notes").standing, Standing::unasked);
  for (const char* top : {"/media", "/mnt", "/media/", "/mnt/."})
    EXPECT_EQ(record.verdict(QString::fromLatin1(top)).standing, Standing::refused) << top;
  EXPECT_NE(record.pickVerdict("/media/usb/proj").standing, Standing::refused);
  EXPECT_NE(record.pickVerdict("/mnt/disk").standing, Standing::refused);
  QDir(home + "/.velto-like").removeRecursively();
}

TEST_F(LocalFolderRecordTest, TheQuestionNamesTheHomeFolderAsSuch) {
  EXPECT_EQ(LocalFolderRecord::consentQuestion("~"), "云端要求这个会话使用你的主目录，是否允许？");
  EXPECT_EQ(LocalFolderRecord::consentQuestion(QDir::homePath()),
            "云端要求这个会话使用你的主目录，是否允许？");
  EXPECT_EQ(LocalFolderRecord::consentQuestion(root + "/work"),
            "云端要求这个会话使用本机文件夹，是否允许？");
}

TEST_F(LocalFolderRecordTest, TheRecordIsTheOwnersAloneAndOutlivesTheApp) {
  {
    LocalFolderRecord record = made();
    ASSERT_TRUE(record.remember(root + "/work-link"));
    EXPECT_EQ(QFileInfo(record.file()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  }
  EXPECT_EQ(made().verdict(root + "/work").standing, Standing::bound);

  // An edited record never makes the root, or all beneath it, bound.
  QFile file(made().file());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"folders":["/","/tmp","/home",7,"relative"],)"
             R"("answers":{"user-a\ntenant-1":{"allowed":["/home","/"]}}})");
  file.close();
  EXPECT_EQ(made().verdict(root + "/work").standing, Standing::unasked);
  EXPECT_EQ(LocalFolderRecord(QString(), {}).verdict(root + "/work").standing, Standing::unasked);
  EXPECT_FALSE(LocalFolderRecord(QString(), {}).remember(root + "/work"));
}

}  // namespace
