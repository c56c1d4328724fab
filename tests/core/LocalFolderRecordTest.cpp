#include "core/LocalFolderRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Standing = LocalFolderRecord::Standing;

// A home of its own, with a picked folder, a folder beside it, a credential folder and a link
// to the picked folder.
class LocalFolderRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    root = QFileInfo(home.path()).canonicalFilePath();
    for (const char* folder : {"work/sub", "other", ".ssh"})
      ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
    ASSERT_TRUE(QFile::link(root + "/work", root + "/work-link"));
  }
  LocalFolderRecord made() const {
    return LocalFolderRecord(root + "/data", [this](const QString& canonical) {
      return canonical == root + "/.ssh" || canonical.startsWith(root + "/.ssh/");
    });
  }

  QTemporaryDir home;
  QString root;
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
      {root + "/workshop", Standing::unasked, root + "/workshop"},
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
  file.write(R"({"folders":["/","/tmp",7,"relative"]})");
  file.close();
  EXPECT_EQ(made().verdict(root + "/work").standing, Standing::unasked);
  EXPECT_EQ(LocalFolderRecord(QString(), {}).verdict(root + "/work").standing, Standing::unasked);
  EXPECT_FALSE(LocalFolderRecord(QString(), {}).remember(root + "/work"));
}

}  // namespace
