#include "AgentTestBed.h"
#include "platform/RenameWithoutReplacing.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <sys/stat.h>

namespace {

class FileOrganizeActionsTest : public AgentTestBed {};

TEST_F(FileOrganizeActionsTest, DirCreateMakesTheWholeChain) {
  EXPECT_EQ(run(QStringLiteral("dir_create"), {{"path", "a/b/c"}}),
            (QJsonObject{{"ok", true}, {"path", at("a/b/c")}}));
  EXPECT_TRUE(QFileInfo(at("a/b/c")).isDir());
  EXPECT_TRUE(run(QStringLiteral("dir_create"), {{"path", "a/b/c"}}).value("ok").toBool());
  EXPECT_EQ(run(QStringLiteral("dir_create"), {}).value("error"), QStringLiteral("missing path"));
  writeFile(at("plain"), "x");
  EXPECT_TRUE(run(QStringLiteral("dir_create"), {{"path", "plain/sub"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("dir_create failed: ")));
}

TEST_F(FileOrganizeActionsTest, FileMoveTakesEveryKeyPairAndNeverReplaces) {
  const struct {
    QString sourceKey;
    QString destinationKey;
  } keys[] = {{"path", "dest"}, {"from", "to"}, {"src", "destination"}};
  int n = 0;
  for (const auto& pair : keys) {
    const QString name = QStringLiteral("f%1.txt").arg(n++);
    writeFile(at(name), "x");
    const QJsonObject reply =
        run(QStringLiteral("file_move"),
            {{pair.sourceKey, name}, {pair.destinationKey, "deep/new/" + name}});
    EXPECT_EQ(reply,
              (QJsonObject{{"ok", true}, {"from", at(name)}, {"to", at("deep/new/" + name)}}));
  }
  QDir().mkpath(at("box"));
  writeFile(at("item.txt"), "item");
  EXPECT_EQ(run(QStringLiteral("file_move"), {{"path", "item.txt"}, {"dest", "box"}}).value("to"),
            at("box/item.txt"));
  writeFile(at("other.txt"), "other");
  EXPECT_EQ(run(QStringLiteral("file_move"), {{"path", "other.txt"}, {"dest", "box/item.txt"}})
                .value("error"),
            "目标已存在: " + at("box/item.txt"));
  EXPECT_EQ(readFile(at("box/item.txt")), "item");
  EXPECT_EQ(run(QStringLiteral("file_move"), {{"path", "gone.txt"}, {"dest", "x"}}).value("error"),
            "源文件不存在: " + at("gone.txt"));
  EXPECT_EQ(run(QStringLiteral("file_move"), {{"path", "other.txt"}}).value("error"),
            QStringLiteral("missing path/dest"));
  EXPECT_TRUE(run(QStringLiteral("file_move"), {{"path", "other.txt"}, {"dest", "/tmp/stolen.txt"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("路径超出授权文件夹范围：")));
  EXPECT_TRUE(QFileInfo::exists(at("other.txt")));
}

TEST_F(FileOrganizeActionsTest, FileDeleteMovesToTheTrashWhereItCanBeRestored) {
  const QString trash = home() + "/.local/share/Trash";
  // A name of this test's own, so that no earlier run's item in the Trash holds it.
  const QString name = QFileInfo(folder()).fileName() + QStringLiteral(".txt");
  QStringList locations;
  for (const QByteArray& content : {QByteArray("first"), QByteArray("second")}) {
    writeFile(at(name), content);
    const QJsonObject reply = run(QStringLiteral("file_delete"), {{"path", name}});
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("path"), at(name));
    locations.append(reply.value("trashed_to").toString());
    EXPECT_EQ(readFile(locations.last()), content);
    EXPECT_FALSE(QFileInfo::exists(at(name)));
  }
  EXPECT_EQ(locations, (QStringList{trash + "/files/" + name, trash + "/files/" + name + ".1"}));
  EXPECT_TRUE(readFile(trash + "/info/" + name + ".1.trashinfo")
                  .contains("\nPath=" + at(name).toUtf8() + "\n"));
  EXPECT_TRUE(QFile::rename(locations.first(), at(name)));

  EXPECT_EQ(run(QStringLiteral("file_delete"), {{"path", "none.txt"}}).value("error"),
            "文件不存在: " + at("none.txt"));
  EXPECT_TRUE(run(QStringLiteral("file_delete"), {{"path", "."}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("file_delete failed: ")));
  EXPECT_TRUE(QFileInfo(folder()).isDir());
}

TEST_F(FileOrganizeActionsTest, FileScanListsOneLevelUpToTheLimit) {
  for (const QString name : {"a.txt", "b.txt", "c.txt", "Photo.JPG"})
    writeFile(at("scan/" + name), "12");
  QDir().mkpath(at("scan/folder.d"));
  const QJsonObject two = run(QStringLiteral("file_scan"), {{"path", at("scan")}, {"max", 2.7}});
  EXPECT_EQ(two.value("files").toArray().size(), 2);
  EXPECT_TRUE(two.value("truncated").toBool());
  const QJsonObject five = run(QStringLiteral("file_scan"), {{"path", at("scan")}, {"max", 5}});
  EXPECT_FALSE(five.value("truncated").toBool());
  EXPECT_EQ(five.value("root"), at("scan"));
  for (const QJsonValue& value : five.value("files").toArray()) {
    const QJsonObject entry = value.toObject();
    if (entry.value("name") == "Photo.JPG") {
      EXPECT_EQ(entry.value("ext"), ".jpg");
      EXPECT_EQ(entry.value("size"), 2);
      EXPECT_GT(entry.value("mtime").toInteger(), 0);
    }
    if (entry.value("name") == "folder.d") {
      EXPECT_EQ(entry.value("ext"), "");
      EXPECT_TRUE(entry.value("is_dir").toBool());
    }
  }
  QDir().mkpath(at("locked"));
  ::chmod(QFile::encodeName(at("locked")).constData(), 0);
  const struct {
    QJsonObject arguments;
    QString error;
    QJsonValue code;
  } failures[] = {
      {{{"path", ""}}, "missing path", QJsonValue::Undefined},
      {{{"path", at("none")}}, "目录不存在: " + at("none"), "ENOENT"},
      {{{"path", at("scan/a.txt")}}, "不是目录: " + at("scan/a.txt"), "ENOTDIR"},
  };
  for (const auto& failure : failures) {
    const QJsonObject reply = run(QStringLiteral("file_scan"), failure.arguments);
    EXPECT_EQ(reply.value("error"), failure.error);
    EXPECT_EQ(reply.value("error_code"), failure.code);
  }
  if (::geteuid() != 0) {
    EXPECT_EQ(run(QStringLiteral("file_scan"), {{"path", at("locked")}}).value("error_code"),
              "EACCES");
  }
  ::chmod(QFile::encodeName(at("locked")).constData(), 0700);
  // Checked as given: a relative path is not joined onto the folder.
  EXPECT_TRUE(run(QStringLiteral("file_scan"), {{"path", "scan"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("路径超出授权文件夹范围：")));
}

TEST_F(FileOrganizeActionsTest, FileOrganizeApplyReportsEveryMove) {
  writeFile(at("in/one/report.txt"), "1");
  writeFile(at("in/two/report.txt"), "2");
  QDir().mkpath(at("existing"));
  const QJsonObject operations{
      {"creates", QJsonArray{at("reports"), at("existing"), "/tmp/not-here"}},
      {"moves",
       QJsonArray{
           QJsonObject{{"from", at("in/one/report.txt")}, {"to", at("reports/report.txt")}},
           QJsonObject{{"from", at("in/two/report.txt")}, {"to", at("reports/report.txt")}},
           QJsonObject{{"from", at("in/missing.txt")}, {"to", at("reports/x.txt")}},
           QJsonObject{{"from", at("in")}, {"to", ""}},
           QJsonObject{{"from", at("in")}, {"to", "/tmp/out"}},
       }}};
  const QJsonObject reply =
      run(QStringLiteral("file_organize_apply"), {{"operations", operations}});
  EXPECT_TRUE(reply.value("ok").toBool());
  EXPECT_EQ(reply.value("summary"), (QJsonObject{{"moved", 2}, {"failed", 3}, {"created", 1}}));
  const QJsonArray rows = reply.value("results").toArray();
  ASSERT_EQ(rows.size(), 5);
  EXPECT_EQ(rows.at(0).toObject(), (QJsonObject{{"from", at("in/one/report.txt")},
                                                {"to", at("reports/report.txt")},
                                                {"ok", true},
                                                {"error", QJsonValue::Null}}));
  EXPECT_EQ(rows.at(1).toObject().value("to"), at("reports/report_1.txt"));
  EXPECT_EQ(readFile(at("reports/report_1.txt")), "2");
  EXPECT_EQ(rows.at(2).toObject().value("error"), "源文件不存在");
  EXPECT_EQ(
      rows.at(3).toObject(),
      (QJsonObject{{"from", at("in")}, {"to", ""}, {"ok", false}, {"error", "missing from/to"}}));
  EXPECT_TRUE(rows.at(4).toObject().value("error").toString().startsWith(
      QStringLiteral("路径超出授权文件夹范围：")));
  EXPECT_FALSE(QFileInfo::exists("/tmp/not-here"));
  EXPECT_EQ(run(QStringLiteral("file_organize_apply"), {}).value("error"),
            QStringLiteral("missing operations"));
}

TEST_F(FileOrganizeActionsTest, ProjectMemoryAppendAddsOneDatedLine) {
  const QJsonObject reply = run(QStringLiteral("project_memory_append"),
                                {{"text", "  客户偏好\n周五交付  "}, {"cwd", folder()}});
  EXPECT_EQ(reply.value("saved"), QStringLiteral("客户偏好 周五交付"));
  EXPECT_EQ(reply.value("file"), at(".velto/memory.md"));
  run(QStringLiteral("project_memory_append"), {{"text", QString(2100, 'x')}, {"cwd", folder()}});
  // The default header, a blank line, then one dated line per note.
  const QList<QByteArray> lines = readFile(at(".velto/memory.md")).split('\n');
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines.at(0), QByteArray("# 项目记忆（AI 维护，append-only）"));
  EXPECT_TRUE(lines.at(4).startsWith("- ["));
  EXPECT_TRUE(lines.at(4).endsWith("] 客户偏好 周五交付"));
  EXPECT_TRUE(lines.at(5).endsWith(QByteArray(2000, 'x')));
  EXPECT_FALSE(lines.at(5).endsWith(QByteArray(2001, 'x')));

  const struct {
    QJsonObject arguments;
    QString error;
  } failures[] = {
      {{{"text", " \n\t "}}, "missing text（要留存的项目要点）"},
      {{{"text", "note"}}, "missing cwd（项目文件夹）"},
      {{{"text", "note"}, {"cwd", ""}}, "missing cwd（项目文件夹）"},
  };
  for (const auto& failure : failures)
    EXPECT_EQ(run(QStringLiteral("project_memory_append"), failure.arguments).value("error"),
              failure.error);
  EXPECT_TRUE(run(QStringLiteral("project_memory_append"), {{"text", "n"}, {"cwd", home()}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("路径超出授权文件夹范围：")));
  // A hidden folder that is a link out of the project is not followed.
  const QString outside = home() + "/memory-outside-" + QFileInfo(folder()).fileName();
  QDir().mkpath(outside + "/p");
  QDir().mkpath(outside + "/elsewhere");
  makeLink(outside + "/elsewhere", outside + "/p/.velto");
  const QJsonObject linked =
      run(QStringLiteral("project_memory_append"), {{"text", "n"}, {"cwd", outside + "/p"}},
          NativeFolderBinding::folder(outside + "/p"));
  EXPECT_TRUE(linked.value("error").toString().startsWith(QStringLiteral("项目记忆写入失败: ")));
  EXPECT_FALSE(QFileInfo::exists(outside + "/elsewhere/memory.md"));
}

// Where the file system refuses the exclusive rename, files still move and go to the Trash
// without replacing anything, and a folder is refused with a text that says why.
TEST_F(FileOrganizeActionsTest, MovesWorkWhereTheFileSystemHasNoExclusiveRename) {
  const RenameWithoutReplacing::RefusedForTesting refused(EINVAL);
  writeFile(at("a.txt"), "a");
  writeFile(at("b.txt"), "b");
  EXPECT_EQ(run(QStringLiteral("file_move"), {{"path", "a.txt"}, {"dest", "moved/a.txt"}}),
            (QJsonObject{{"ok", true}, {"from", at("a.txt")}, {"to", at("moved/a.txt")}}));
  EXPECT_EQ(readFile(at("moved/a.txt")), "a");
  EXPECT_FALSE(QFileInfo::exists(at("a.txt")));
  EXPECT_EQ(
      run(QStringLiteral("file_move"), {{"path", "b.txt"}, {"dest", "moved/a.txt"}}).value("error"),
      "目标已存在: " + at("moved/a.txt"));
  EXPECT_EQ(readFile(at("moved/a.txt")), "a");

  const QString folderRefusal =
      RenameWithoutReplacing::describe(RenameWithoutReplacing::folderRefused);
  EXPECT_EQ(
      run(QStringLiteral("file_move"), {{"path", "moved"}, {"dest", "elsewhere"}}).value("error"),
      "file_move failed: " + folderRefusal);
  EXPECT_TRUE(QFileInfo::exists(at("moved/a.txt")));

  const QJsonObject trashed = run(QStringLiteral("file_delete"), {{"path", "b.txt"}});
  ASSERT_TRUE(trashed.value("ok").toBool()) << trashed.value("error").toString().toStdString();
  EXPECT_EQ(readFile(trashed.value("trashed_to").toString()), "b");
  EXPECT_FALSE(QFileInfo::exists(at("b.txt")));
  EXPECT_EQ(run(QStringLiteral("file_delete"), {{"path", "moved"}}).value("error"),
            "file_delete failed: " + folderRefusal);
  EXPECT_TRUE(QFileInfo::exists(at("moved/a.txt")));
}

}  // namespace
