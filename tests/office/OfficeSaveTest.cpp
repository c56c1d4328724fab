// The safe save on real files: modes kept and given, the lock held by another process, backups,
// conflicts with what is on disk, and nothing left behind, not even the lock file.
#include "OfficeTestFiles.h"
#include "office/OfficeFiles.h"
#include "office/OfficeSave.h"
#include "platform/RenameWithoutReplacing.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

mode_t modeOf(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QStringList hidden(const QString& folder, const QString& prefix) {
  QStringList names;
  for (const QString& name :
       QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    if (name.startsWith(prefix)) names << name;
  return names;
}

QByteArray docxWith(const QByteArray& body) {
  return OfficeTestFiles::package(
      {{"[Content_Types].xml",
        OfficeTestFiles::contentTypes({{"/word/document.xml", OfficeTestFiles::mainType("docx")}})},
       {"word/document.xml", body}});
}

class OfficeSaveTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = QDir(temporaryHome()).canonicalPath() + "/save";
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  QString lockName(const QString& target) const {
    return ".velto-office-" + OfficeFiles::contentDigest(target.toUtf8()) + ".lock";
  }
  QString folder;
};

TEST_F(OfficeSaveTest, AnInPlaceSaveKeepsTheModeAndLeavesNothingBeside) {
  const QString target = folder + "/report.docx";
  const QByteArray first = OfficeTestFiles::minimalPackage("docx");
  ASSERT_TRUE(OfficeTestFiles::writeFile(target, first));
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
  const QByteArray second = docxWith("<w:document>second</w:document>");

  const OfficeOutcome<QString> saved = saveOfficeFile(
      {.path = target, .data = second, .expectedBaseline = OfficeFiles::contentDigest(first)});
  ASSERT_TRUE(saved.isOk()) << saved.error().message.toStdString();
  EXPECT_EQ(saved.value(), OfficeFiles::contentDigest(second));
  EXPECT_EQ(OfficeTestFiles::readFile(target), second);
  EXPECT_EQ(modeOf(target), mode_t(0644));
  EXPECT_EQ(hidden(folder, ".velto-"), QStringList());

  // A new file takes the mode the umask gives the user's other files (it is written privately
  // first); saving through a link replaces what the link names.
  for (const auto& [mask, mode] :
       {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {002, 0664}}) {
    const mode_t old = ::umask(mask);
    const QString fresh = folder + QStringLiteral("/fresh-%1.xlsx").arg(mask, 0, 8);
    ASSERT_TRUE(
        saveOfficeFile({.path = fresh, .data = OfficeTestFiles::minimalPackage("xlsx")}).isOk());
    ::umask(old);
    EXPECT_EQ(modeOf(fresh), mode) << "umask " << std::oct << mask;
  }
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(folder + "/link.docx").constData()),
            0);
  ASSERT_TRUE(saveOfficeFile({.path = folder + "/link.docx",
                              .data = first,
                              .expectedBaseline = OfficeFiles::contentDigest(second)})
                  .isOk());
  EXPECT_TRUE(QFileInfo(folder + "/link.docx").isSymLink());
  EXPECT_EQ(OfficeTestFiles::readFile(target), first);
  EXPECT_EQ(hidden(folder, ".velto-"), QStringList());
}

TEST_F(OfficeSaveTest, ABackupSaveKeepsTheOldBytesBesideTheFile) {
  const QString target = folder + "/deck.pptx";
  const QByteArray old = OfficeTestFiles::minimalPackage("pptx");
  ASSERT_TRUE(OfficeTestFiles::writeFile(target, old));
  const QByteArray next = OfficeTestFiles::package(
      {{"[Content_Types].xml", OfficeTestFiles::contentTypes(
                                   {{"/ppt/presentation.xml", OfficeTestFiles::mainType("pptx")}})},
       {"ppt/presentation.xml", "<p:presentation>next</p:presentation>"}});
  ASSERT_TRUE(saveOfficeFile({.path = target,
                              .data = next,
                              .expectedBaseline = OfficeFiles::contentDigest(old),
                              .keepBackup = true})
                  .isOk());
  const QStringList backups = QDir(folder + "/.velto-backups").entryList(QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  EXPECT_TRUE(
      QRegularExpression("^deck\\.pptx\\.[0-9A-F-]{36}\\.bak$").match(backups.first()).hasMatch())
      << backups.first().toStdString();
  EXPECT_EQ(OfficeTestFiles::readFile(folder + "/.velto-backups/" + backups.first()), old);
  EXPECT_EQ(modeOf(folder + "/.velto-backups"), mode_t(0700));
  EXPECT_EQ(modeOf(folder + "/.velto-backups/" + backups.first()), mode_t(0600));
}

// A backup folder that is a link (planted by whoever else may write the folder) is not
// followed: the save stops before the old bytes land where the link points.
TEST_F(OfficeSaveTest, ABackupFolderThatIsALinkIsRefused) {
  const QString target = folder + "/deck.pptx";
  const QByteArray old = OfficeTestFiles::minimalPackage("pptx");
  ASSERT_TRUE(OfficeTestFiles::writeFile(target, old));
  const QString elsewhere = folder + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadOther | QFile::ExeOther);
  ASSERT_TRUE(QFile::link(elsewhere, folder + "/.velto-backups"));
  const OfficeOutcome<QString> saved =
      saveOfficeFile({.path = target,
                      .data = old,
                      .expectedBaseline = OfficeFiles::contentDigest(old),
                      .keepBackup = true});
  EXPECT_FALSE(saved.isOk());
  EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(modeOf(elsewhere) & 0777, mode_t(0705)) << "the link's target keeps its mode";
  EXPECT_EQ(OfficeTestFiles::readFile(target), old);
}

TEST_F(OfficeSaveTest, RefusalsLeaveTheTargetAsItWas) {
  const QByteArray docx = OfficeTestFiles::minimalPackage("docx");
  const QString existing = folder + "/a.docx";
  ASSERT_TRUE(OfficeTestFiles::writeFile(existing, docx));
  const QString digest = OfficeFiles::contentDigest(docx);
  const struct {
    OfficeSaveRequest request;
    const char* expected;
  } cases[] = {
      {{.path = existing, .data = docx}, "磁盘文件已被其他程序修改，请重新载入或另存为"},
      {{.path = folder + "/gone.docx", .data = docx, .expectedBaseline = digest},
       "磁盘文件已被其他程序修改，请重新载入或另存为"},
      {{.path = existing, .data = "PK not a package", .expectedBaseline = digest},
       "Office 包缺失必要部件或已损坏"},
      {{.path = folder + "/old.xls", .data = docx}, "DOC／DOTX／XLS 必须另存为新格式副本"},
      {{.path = folder + "/big.docx", .data = QByteArray(52'428'801, 'x')}, "导出文件超过 50 MB"},
      {{.path = folder + "/missing/x.docx", .data = docx}, "不能锁定目标文件目录"},
  };
  for (const auto& c : cases) {
    const OfficeOutcome<QString> saved = saveOfficeFile(c.request);
    ASSERT_FALSE(saved.isOk()) << c.expected;
    EXPECT_EQ(saved.error().message, QString::fromUtf8(c.expected));
  }
  EXPECT_EQ(OfficeTestFiles::readFile(existing), docx);
  EXPECT_FALSE(QFile::exists(folder + "/old.xls"));
  EXPECT_FALSE(QFile::exists(folder + "/big.docx"));
  // A copy export to a legacy name is written as it is, without validation.
  EXPECT_TRUE(saveOfficeFile({.path = folder + "/copy.xls", .data = "raw", .isCopy = true}).isOk());
  // Exactly the limit is written.
  EXPECT_TRUE(
      saveOfficeFile({.path = folder + "/limit.csv", .data = QByteArray(52'428'800, 'x')}).isOk());
  // Neither a refused nor a written save leaves a lock or a temporary file.
  EXPECT_EQ(hidden(folder, ".velto-"), QStringList());
}

TEST_F(OfficeSaveTest, ANewFileIsNeverPutOverAnother) {
  // Also where the file system has no exclusive rename: a link, then the temporary name goes.
  for (const int refused : {0, EINVAL}) {
    SCOPED_TRACE(refused);
    std::optional<RenameWithoutReplacing::RefusedForTesting> refusal;
    if (refused) refusal.emplace(refused);
    const QString temporary = folder + QStringLiteral("/.velto-new-%1.docx").arg(refused);
    const QString target = folder + QStringLiteral("/taken-%1.docx").arg(refused);
    const QString free = folder + QStringLiteral("/free-%1.docx").arg(refused);
    ASSERT_TRUE(OfficeTestFiles::writeFile(temporary, "mine"));
    ASSERT_TRUE(OfficeTestFiles::writeFile(target, "theirs"));
    EXPECT_FALSE(placeNewOfficeFile(temporary, target));
    EXPECT_EQ(OfficeTestFiles::readFile(target), "theirs");
    EXPECT_TRUE(placeNewOfficeFile(temporary, free));
    EXPECT_EQ(OfficeTestFiles::readFile(free), "mine");
    EXPECT_FALSE(QFileInfo::exists(temporary));
  }
}

TEST_F(OfficeSaveTest, ALockHeldByAnotherProcessFailsAtOnce) {
  const QString target = folder + "/shared.docx";
  const QByteArray lockPath = QFile::encodeName(folder + "/" + lockName(target));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls in the child: lock, tell the parent, wait to be killed.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "L", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);

  const OfficeOutcome<QString> saved =
      saveOfficeFile({.path = target, .data = OfficeTestFiles::minimalPackage("docx")});
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(saved.isOk());
  EXPECT_EQ(saved.error().message, "另一个保存正在进行");
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(
      saveOfficeFile({.path = target, .data = OfficeTestFiles::minimalPackage("docx")}).isOk());
  EXPECT_EQ(hidden(folder, ".velto-"), QStringList());
}

}  // namespace
