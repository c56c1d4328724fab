#include "chat/engine/ActionScope.h"
#include "chat/engine/ScheduledTaskFolderLease.h"
#include "chat/engine/ScheduledTaskFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ScopeError = NativeFolderBinding::ScopeError;

TEST(ActionScopeTest, APercentEncodedFolderIsRefusedOnlyWhenOnlyItsDecodedFormExists) {
  QTemporaryDir root(QDir::homePath() + QStringLiteral("/scope-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("周报 2024")));
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("100%25")));
  const QString encoded = root.path() + QStringLiteral("/%E5%91%A8%E6%8A%A5%202024");
  const QString decoded = root.path() + QStringLiteral("/周报 2024");
  const QString tilde = QStringLiteral("~") + encoded.mid(QDir::homePath().size());

  const NativeFolderBinding refused = NativeFolderBinding::fromFolderPath(tilde);
  EXPECT_EQ(refused.kind, NativeFolderBinding::Kind::unresolved);
  EXPECT_EQ(refused.code, ScopeError::folderPathUrlEncoded);
  EXPECT_EQ(refused.reason,
            QStringLiteral("授权的文件夹路径看起来是 URL 编码的：") + tilde +
                QStringLiteral("（该路径在本机不存在，而解码后的 ") + decoded +
                QStringLiteral(" 存在）。已拒绝执行本机文件/命令操作，没有替你改用解码后的路径；"
                               "请在侧栏重新选择这个文件夹，或把这个项目删掉后重新添加。"));

  for (const QString& kept : {root.path() + QStringLiteral("/100%25"),  // exists as written
                              root.path() + QStringLiteral("/gone%20away"), decoded, tilde + "x"})
    EXPECT_EQ(NativeFolderBinding::fromFolderPath(kept), NativeFolderBinding::folder(kept))
        << kept.toStdString();
}

TEST(ActionScopeTest, TheSystemFoldersAndAllBeneathThemAreNeverABoundFolder) {
  QTemporaryDir root(QDir::homePath() + QStringLiteral("/scope-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  const QString link = root.path() + QStringLiteral("/tmp-link");
  ASSERT_TRUE(QFile::link(QStringLiteral("/tmp"), link));
  for (const QString& refused :
       {QStringLiteral("/"), QStringLiteral("/tmp"), QStringLiteral("/tmp/"),
        QStringLiteral("/run"), QStringLiteral("/var"), QStringLiteral("/dev"),
        QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/usr/.."), link,
        QStringLiteral("/tmp/work"), QStringLiteral("/var/lib/x"), QStringLiteral("/home"),
        QStringLiteral("/home/someone-else"), QStringLiteral("/etc/ssh"), QStringLiteral("/opt"),
        link + QStringLiteral("/work")}) {
    const NativeFolderBinding binding = NativeFolderBinding::fromFolderPath(refused);
    EXPECT_EQ(binding.kind, NativeFolderBinding::Kind::unresolved) << refused.toStdString();
    EXPECT_EQ(binding.code, ScopeError::sessionNoFolder);
    EXPECT_EQ(binding.reason, QStringLiteral("授权的文件夹是根目录或系统文件夹：") + refused +
                                  QStringLiteral("，已拒绝执行本机文件/命令操作；"
                                                 "请为这个会话选择一个具体的子文件夹。"));
  }
  for (const QString& kept : {QStringLiteral("/media/usb"), QStringLiteral("/mnt/disk"),
                              root.path(), QStringLiteral("~")})
    EXPECT_EQ(NativeFolderBinding::fromFolderPath(kept), NativeFolderBinding::folder(kept))
        << kept.toStdString();
}

TEST(ActionScopeTest, ALeaseDecidesBeforeWhatTheSessionKnows) {
  const auto known = SessionFolderAnswer::withFolder(QStringLiteral("/work/p"));
  struct Case {
    const char* name;
    QString sessionId;
    std::optional<QString> lease;
    SessionFolderAnswer answer;
    NativeFolderBinding::Kind kind;
    ScopeError code = ScopeError::noSessionID;
    QString path = {};
  };
  const Case cases[] = {
      {"blank session", " \t", QStringLiteral("/tasks"), known,
       NativeFolderBinding::Kind::unresolved},
      {"lease with folder", "s1", QStringLiteral("/tasks/a"), known,
       NativeFolderBinding::Kind::folder, ScopeError::noSessionID, "/tasks/a"},
      {"lease without folder", "s1", QString(), known, NativeFolderBinding::Kind::unresolved,
       ScopeError::taskNoFolder},
      {"known folder", "s1", std::nullopt, known, NativeFolderBinding::Kind::folder,
       ScopeError::noSessionID, "/work/p"},
      {"known without folder", "s1", std::nullopt, SessionFolderAnswer::withoutFolder(),
       NativeFolderBinding::Kind::unresolved, ScopeError::sessionNoFolder},
      {"unknown", "s1", std::nullopt, SessionFolderAnswer::unrecognised(),
       NativeFolderBinding::Kind::unresolved, ScopeError::sessionUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NativeFolderBinding binding = ActionScope::resolve(c.sessionId, c.lease, c.answer);
    EXPECT_EQ(binding.kind, c.kind);
    if (c.kind == NativeFolderBinding::Kind::unresolved) EXPECT_EQ(binding.code, c.code);
    EXPECT_EQ(binding.path, c.path);
  }
  EXPECT_EQ(ActionScope::resolve(QStringLiteral("abcdefghijk"), std::nullopt,
                                 SessionFolderAnswer::unrecognised())
                .reason,
            QStringLiteral("本机找不到会话 abcdefgh 的工作文件夹，已拒绝执行本机文件/命令操作，"
                           "没有改用其它文件夹。"));
}

// Overlapping runs of tasks in one session keep its folder until the last one ends.
TEST(ActionScopeTest, TaskLeasesAreCountedPerSession) {
  ScheduledTaskFolders folders;
  auto first = folders.lease(QStringLiteral("s1"), QStringLiteral("/tasks/a"));
  auto second = folders.lease(QStringLiteral("s1"), QString());
  auto none = folders.lease(QString(), QStringLiteral("/nowhere"));
  EXPECT_EQ(folders.folder(QStringLiteral("s1")), QString());
  EXPECT_EQ(folders.folder(QString()), std::nullopt);
  second->release();
  EXPECT_TRUE(folders.folder(QStringLiteral("s1")).has_value());
  first->release();
  EXPECT_EQ(folders.folder(QStringLiteral("s1")), std::nullopt);
}

}  // namespace
