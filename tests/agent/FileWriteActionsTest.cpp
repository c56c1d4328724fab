#include "AgentTestBed.h"

#include "agent/actions/FileSnapshots.h"
#include "core/LoggedText.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>

#include <sys/stat.h>

namespace {

class FileWriteActionsTest : public AgentTestBed {
 protected:
  QStringList copiesBeside(const QString& backup) const {
    QDir keyFolder(backup.left(backup.lastIndexOf(QLatin1Char('/'))));
    return keyFolder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
};

TEST_F(FileWriteActionsTest, AppendAcceptsOnlyTheKnownValues) {
  const struct {
    QJsonValue append;
    bool appends;
  } accepted[] = {
      {QJsonValue(true), true},
      {QJsonValue(QStringLiteral(" TRUE")), true},
      {QJsonValue(1), true},
      {QJsonValue(1.0), true},
      {QJsonValue(QStringLiteral("1")), true},
      {QJsonValue(false), false},
      {QJsonValue(0), false},
      {QJsonValue(QStringLiteral("false")), false},
      {QJsonValue(QJsonValue::Null), false},
  };
  for (const auto& c : accepted) {
    writeFile(at(QStringLiteral("log.txt")), "old");
    const QJsonObject reply = run(QStringLiteral("file_write"),
                                  {{"path", "log.txt"}, {"content", "+new"}, {"append", c.append}});
    EXPECT_TRUE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("appended").toBool(), c.appends);
    EXPECT_EQ(readFile(at(QStringLiteral("log.txt"))), c.appends ? "old+new" : "+new");
  }
  for (const QJsonValue& value :
       {QJsonValue(2), QJsonValue(QStringLiteral("yes")), QJsonValue(QJsonArray{1})}) {
    writeFile(at(QStringLiteral("log.txt")), "old");
    const QJsonObject reply =
        run(QStringLiteral("file_write"),
            {{"path", "new/dir/log.txt"}, {"content", "x"}, {"append", value}});
    EXPECT_TRUE(
        reply.value("error").toString().startsWith(QStringLiteral("append 参数取值无法识别：")));
    EXPECT_TRUE(reply.value("error").toString().endsWith(
        QStringLiteral("（只接受 true/false、1/0）。未写入任何内容，原文件未改动。")));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("new"))));
  }
  EXPECT_EQ(run(QStringLiteral("file_write"), {{"path", "a.txt"}}).value("error"),
            QStringLiteral("missing path or content"));
}

TEST_F(FileWriteActionsTest, NewFilesAreCreatedWithTheirFolders) {
  const QJsonObject reply = run(QStringLiteral("file_write"),
                                {{"path", "a/b/new.txt"}, {"content", "héllo"}, {"append", true}});
  EXPECT_EQ(reply, (QJsonObject{{"ok", true},
                                {"path", at("a/b/new.txt")},
                                {"appended", false},
                                {"size", 6},
                                {"created", true},
                                {"overwritten", false}}));
  EXPECT_EQ(readFile(at("a/b/new.txt")), "héllo");
}

TEST_F(FileWriteActionsTest, AnOverwriteKeepsACopyAndTheFileMode) {
  writeFile(at(QStringLiteral("notes.md")), "# old notes\nline 2\n");
  QFile::setPermissions(at(QStringLiteral("notes.md")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  const LogCapture log(QStringLiteral("NativeAPI"));
  const QJsonObject reply =
      run(QStringLiteral("file_write"), {{"path", "notes.md"}, {"content", "echo new\n"}});
  EXPECT_TRUE(reply.value("overwritten").toBool());
  // The line tells the files by their tags, never by their names.
  EXPECT_EQ(log.messages(), QStringList{"file_write 覆盖 " + LoggedText::path(at("notes.md")) +
                                        " prev=19 new=9 backup=" +
                                        LoggedText::path(reply.value("backup").toString())});
  EXPECT_EQ(reply.value("prev_size"), 19);
  const QString backup = reply.value("backup").toString();
  EXPECT_EQ(readFile(backup), "# old notes\nline 2\n");
  EXPECT_TRUE(backup.startsWith(home() + "/.velto/file_snapshots/"));
  EXPECT_EQ(
      reply.value("warning").toString(),
      QStringLiteral(
          "已整篇覆盖原有文件（原 19 字节）。若本次覆盖并非本意，立刻用 file_read 读取备份 ") +
          backup + QStringLiteral(" 并原样写回，不要凭记忆重写。"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(at(QStringLiteral("notes.md"))).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(readFile(backup.left(backup.lastIndexOf('/')) + "/_origin.txt"),
            at(QStringLiteral("notes.md")).toUtf8());
}

TEST_F(FileWriteActionsTest, TheStoreKeepsTheTenNewestCopiesUnderUniqueNames) {
  writeFile(at(QStringLiteral("doc.txt")), "v0");
  QString backup;
  QSet<QString> backups;
  for (int i = 1; i <= 11; ++i) {
    backup =
        run(QStringLiteral("file_write"), {{"path", "doc.txt"}, {"content", QString("v%1").arg(i)}})
            .value("backup")
            .toString();
    backups.insert(backup);
  }
  EXPECT_EQ(backups.size(), 11);
  const QStringList copies = copiesBeside(backup);
  EXPECT_EQ(copies.size(), 11);  // ten copies and the origin
  EXPECT_TRUE(copies.contains(QStringLiteral("_origin.txt")));
  QStringList contents;
  for (const QString& copy : copies) {
    if (copy != QLatin1String("_origin.txt"))
      contents.append(
          QString::fromUtf8(readFile(backup.left(backup.lastIndexOf('/')) + '/' + copy)));
  }
  EXPECT_EQ(contents, (QStringList{"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"}));
}

TEST_F(FileWriteActionsTest, SameNamedFilesInTwoFoldersGetTheirOwnKeyFolders) {
  writeFile(at(QStringLiteral("one/notes.md")), "1");
  writeFile(at(QStringLiteral("two/notes.md")), "2");
  const QString first =
      FileSnapshots::take(folder(), at("one/notes.md"), home()).backup.value_or(QString());
  const QString second =
      FileSnapshots::take(folder(), at("two/notes.md"), home()).backup.value_or(QString());
  EXPECT_NE(first.left(first.lastIndexOf('/')), second.left(second.lastIndexOf('/')));
  EXPECT_EQ(readFile(first), "1");
  EXPECT_EQ(readFile(second), "2");
}

TEST_F(FileWriteActionsTest, AFileAboveFiftyMebibytesIsOverwrittenWithoutACopy) {
  QFile big(at(QStringLiteral("big.bin")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(60 * 1024 * 1024));
  big.close();
  const QJsonObject reply =
      run(QStringLiteral("file_write"), {{"path", "big.bin"}, {"content", "small"}});
  EXPECT_EQ(reply.value("prev_size").toInteger(), 60 * 1024 * 1024);
  EXPECT_EQ(reply.value("backup_note"), QStringLiteral("原文件超过 50MB，未生成快照"));
  EXPECT_FALSE(reply.contains("backup"));
  EXPECT_TRUE(reply.value("warning").toString().endsWith(QStringLiteral("且未能留下备份。")));
}

TEST_F(FileWriteActionsTest, FileEditReplacesExactlyOnePieceOrSaysWhyNot) {
  writeFile(at(QStringLiteral("code.txt")), "alpha beta alpha");
  const struct {
    QJsonObject arguments;
    QString reason;
    QJsonValue occurrences;
  } failures[] = {
      {{{"path", "code.txt"}, {"old_string", "x"}}, "bad_params", QJsonValue::Undefined},
      {{{"path", "none.txt"}, {"old_string", "a"}, {"new_string", "a"}},
       "not_found",
       QJsonValue::Undefined},
      {{{"path", "code.txt"}, {"old_string", "beta"}, {"new_string", "beta"}},
       "no_op",
       QJsonValue::Undefined},
      {{{"path", "code.txt"}, {"old_string", "gamma"}, {"new_string", "g"}}, "no_match", 0},
      {{{"path", "code.txt"}, {"old_string", "alpha"}, {"new_string", "A"}}, "ambiguous_match", 2},
  };
  for (const auto& failure : failures) {
    const QJsonObject reply = run(QStringLiteral("file_edit"), failure.arguments);
    EXPECT_EQ(reply.value("reason"), failure.reason);
    EXPECT_EQ(reply.value("ok"), false);
    EXPECT_EQ(reply.value("occurrences"), failure.occurrences) << failure.reason.toStdString();
    EXPECT_EQ(reply.contains("path"), failure.reason != "bad_params");
  }
  EXPECT_EQ(run(QStringLiteral("file_edit"),
                {{"path", "code.txt"}, {"old_string", "alpha"}, {"new_string", "A"}})
                .value("error"),
            QStringLiteral("old_string 在文件中出现 2 次，无法确定改哪一处。请扩大 old_string "
                           "让它唯一，或显式传 replace_all=true 全部替换"));
  EXPECT_EQ(readFile(at("code.txt")), "alpha beta alpha");

  const QJsonObject one =
      run(QStringLiteral("file_edit"),
          {{"path", "code.txt"}, {"old_string", "beta"}, {"new_string", "βeta"}});
  EXPECT_EQ(one.value("replacements"), 1);
  EXPECT_EQ(one.value("prev_size"), 16);
  EXPECT_EQ(one.value("size"), 17);
  EXPECT_EQ(run(QStringLiteral("file_read"), {{"path", one.value("backup")}}).value("content"),
            QStringLiteral("alpha beta alpha"));

  const QJsonObject all = run(
      QStringLiteral("file_edit"),
      {{"path", "code.txt"}, {"old_string", "alpha"}, {"new_string", "A"}, {"replace_all", true}});
  EXPECT_EQ(all.value("replacements"), 2);
  EXPECT_EQ(readFile(at("code.txt")), "A βeta A");
}

TEST_F(FileWriteActionsTest, WriteFileWritesWithoutACopy) {
  writeFile(at(QStringLiteral("old.txt")), "old");
  EXPECT_EQ(run(QStringLiteral("write_file"), {{"path", "old.txt"}, {"content", "新"}}),
            (QJsonObject{{"ok", true}, {"path", at("old.txt")}, {"bytes", 3}}));
  EXPECT_EQ(readFile(at("old.txt")), "新");
  EXPECT_EQ(run(QStringLiteral("write_file"), {{"path", "x"}}).value("error"),
            QStringLiteral("missing path or content"));
}

TEST_F(FileWriteActionsTest, WritesNeverLeaveTheScope) {
  const QString outside = home() + "/outside-" + QFileInfo(folder()).fileName();
  writeFile(outside + "/victim.txt", "untouched");
  makeLink(outside, at(QStringLiteral("link-out")));
  makeLink(outside + "/victim.txt", at(QStringLiteral("victim-link.txt")));
  for (const QString& action : {QStringLiteral("file_write"), QStringLiteral("write_file")}) {
    for (const QString& path :
         {QStringLiteral("link-out/victim.txt"), QStringLiteral("victim-link.txt"),
          QStringLiteral("../outside-") + QFileInfo(folder()).fileName() + "/victim.txt",
          outside + "/victim.txt", QStringLiteral("link-out/new.txt")}) {
      const QJsonObject reply = run(action, {{"path", path}, {"content", "overwritten"}});
      EXPECT_FALSE(reply.value("ok").toBool()) << path.toStdString();
      EXPECT_TRUE(
          reply.value("error").toString().startsWith(QStringLiteral("路径超出授权文件夹范围：")));
    }
  }
  EXPECT_EQ(readFile(outside + "/victim.txt"), "untouched");
  EXPECT_FALSE(QFileInfo::exists(outside + "/new.txt"));
  EXPECT_EQ(run(QStringLiteral("file_edit"),
                {{"path", "victim-link.txt"}, {"old_string", "untouched"}, {"new_string", "x"}})
                .value("reason"),
            QJsonValue(QJsonValue::Undefined));
}

}  // namespace
