#include "AgentTestBed.h"

#include <QDir>
#include <QJsonArray>

namespace {

class FileReadActionsTest : public AgentTestBed {};

QStringList names(const QJsonArray& entries, const QString& key = QStringLiteral("name")) {
  QStringList out;
  for (const QJsonValue& entry : entries) out.append(entry.toObject().value(key).toString());
  return out;
}

TEST_F(FileReadActionsTest, FileReadReadsTextUpToFiveMebibytes) {
  const qint64 limit = 5 * 1024 * 1024;
  writeFile(at(QStringLiteral("exact.txt")), QByteArray(limit, 'a'));
  writeFile(at(QStringLiteral("over.txt")), QByteArray(limit + 1, 'a'));
  writeFile(at(QStringLiteral("utf8.txt")), "héllo 世界");
  writeFile(at(QStringLiteral("binary.bin")), QByteArray("\xff\xfe\x00\x01", 4));
  QDir().mkpath(at(QStringLiteral("folder")));

  const QJsonObject small = run(QStringLiteral("file_read"), {{"path", "utf8.txt"}});
  EXPECT_EQ(small, (QJsonObject{{"ok", true},
                                {"content", "héllo 世界"},
                                {"path", at(QStringLiteral("utf8.txt"))},
                                {"size", 13}}));
  EXPECT_EQ(run(QStringLiteral("file_read"), {{"path", "exact.txt"}}).value("size").toInteger(),
            limit);

  const struct {
    QJsonObject arguments;
    QString errorStart;
  } failures[] = {
      {{{"path", "over.txt"}}, QStringLiteral("file too large (>5MB)")},
      {{{"path", "folder"}}, QStringLiteral("file_read failed: ")},
      {{{"path", "binary.bin"}}, QStringLiteral("file_read failed: ")},
      {{{"path", "missing.txt"}}, QStringLiteral("file_read failed: ")},
      {{}, QStringLiteral("missing path")},
      {{{"path", 5}}, QStringLiteral("missing path")},
      {{{"path", "/etc/hostname"}}, QStringLiteral("路径超出授权文件夹范围：")},
  };
  for (const auto& failure : failures) {
    const QJsonObject reply = run(QStringLiteral("file_read"), failure.arguments);
    EXPECT_FALSE(reply.value("ok").toBool(true));
    EXPECT_TRUE(reply.value("error").toString().startsWith(failure.errorStart))
        << reply.value("error").toString().toStdString();
  }
}

TEST_F(FileReadActionsTest, SnapshotCopiesOfFilesInTheScopeAreReadable) {
  writeFile(at(QStringLiteral("doc.txt")), "first");
  const QJsonObject written =
      run(QStringLiteral("file_write"), {{"path", "doc.txt"}, {"content", "second"}});
  const QString backup = written.value("backup").toString();
  ASSERT_FALSE(backup.isEmpty());
  EXPECT_EQ(run(QStringLiteral("file_read"), {{"path", backup}}).value("content"),
            QStringLiteral("first"));

  const QString keyFolder = backup.left(backup.lastIndexOf(QLatin1Char('/')));
  const QString outsideOrigin =
      run(QStringLiteral("file_read"), {{"path", keyFolder + "/_origin.txt"}})
          .value("error")
          .toString();
  EXPECT_TRUE(outsideOrigin.startsWith(QStringLiteral("路径")));

  // The same copy under another project's scope is refused.
  const NativeFolderBinding elsewhere = NativeFolderBinding::folder(home() + "/elsewhere");
  QDir().mkpath(home() + "/elsewhere");
  EXPECT_FALSE(
      run(QStringLiteral("file_read"), {{"path", backup}}, elsewhere).value("ok").toBool());
  // Nothing below a key folder's own level is admitted.
  writeFile(keyFolder + "/deeper/x.txt", "x");
  EXPECT_FALSE(run(QStringLiteral("file_read"), {{"path", keyFolder + "/deeper/x.txt"}})
                   .value("ok")
                   .toBool());
}

TEST_F(FileReadActionsTest, FileListAndListFilesSortNamesHiddenIncluded) {
  writeFile(at(QStringLiteral("dir/b.txt")), "b");
  writeFile(at(QStringLiteral("dir/a.txt")), "a");
  writeFile(at(QStringLiteral("dir/.hidden")), "h");
  QDir().mkpath(at(QStringLiteral("dir/sub")));

  const QJsonObject listed = run(QStringLiteral("file_list"), {{"path", "dir"}});
  EXPECT_EQ(names(listed.value("files").toArray()),
            (QStringList{".hidden", "a.txt", "b.txt", "sub"}));
  EXPECT_EQ(listed.value("count"), 4);
  EXPECT_EQ(listed.value("files").toArray().at(3).toObject(),
            (QJsonObject{{"name", "sub"}, {"is_dir", true}, {"path", at("dir/sub")}}));

  EXPECT_EQ(run(QStringLiteral("list_files"), {{"path", "dir"}}),
            (QJsonObject{{"ok", true},
                         {"path", at("dir")},
                         {"files", QJsonArray{".hidden", "a.txt", "b.txt", "sub"}}}));
  EXPECT_TRUE(run(QStringLiteral("file_list"), {{"path", "nothing"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("file_list failed: ")));
  EXPECT_TRUE(run(QStringLiteral("list_files"), {{"path", "nothing"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("list_files failed: ")));
}

TEST_F(FileReadActionsTest, ReadFileHasNoSizeLimitAndNoSnapshotRule) {
  writeFile(at(QStringLiteral("big.txt")), QByteArray(5 * 1024 * 1024 + 10, 'b'));
  EXPECT_TRUE(run(QStringLiteral("read_file"), {{"path", "big.txt"}}).value("ok").toBool());
  EXPECT_EQ(run(QStringLiteral("read_file"), {{"path", 1}}).value("error"),
            QStringLiteral("missing path"));
  EXPECT_TRUE(run(QStringLiteral("read_file"), {{"path", "missing"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("read_file failed: ")));
}

TEST_F(FileReadActionsTest, FileSearchMatchesNamesWithinTheScope) {
  writeFile(at(QStringLiteral("its-report.PDF")), "1");
  writeFile(at(QStringLiteral("deep/Its Résumé.docx")), "2");
  writeFile(at(QStringLiteral("deep/its.txt")), "3");
  QDir().mkpath(at(QStringLiteral("its-folder")));
  writeFile(home() + "/its-outside.pdf", "4");
  makeLink(home(), at(QStringLiteral("home-link")));

  const QJsonObject all = run(QStringLiteral("file_search"), {{"query", "it's"}});
  QStringList found = names(all.value("results").toArray());
  found.sort();
  EXPECT_EQ(found, (QStringList{"Its Résumé.docx", "its-report.PDF", "its.txt"}));
  EXPECT_EQ(all.value("searched_roots"), QJsonArray{folder()});
  EXPECT_FALSE(all.value("truncated").toBool());

  const QJsonObject filtered =
      run(QStringLiteral("file_search"), {{"query", "ITS"}, {"ext", "PDF, .docx"}});
  EXPECT_EQ(filtered.value("count"), 2);
  const QJsonObject accents = run(QStringLiteral("file_search"), {{"query", "resume"}});
  EXPECT_EQ(names(accents.value("results").toArray()), QStringList{"Its Résumé.docx"});

  const QJsonObject limited =
      run(QStringLiteral("file_search"), {{"query", "its"}, {"max_results", 2.9}});
  EXPECT_EQ(limited.value("count"), 2);
  EXPECT_TRUE(limited.value("truncated").toBool());
  EXPECT_EQ(
      run(QStringLiteral("file_search"), {{"query", "its"}, {"max_results", 0}}).value("count"), 1);

  const QJsonObject entry = run(QStringLiteral("file_search"), {{"query", "its.txt"}})
                                .value("results")
                                .toArray()
                                .at(0)
                                .toObject();
  EXPECT_EQ(entry.value("path"), at("deep/its.txt"));
  EXPECT_EQ(entry.value("size"), 1);
  EXPECT_TRUE(entry.value("mtime").toString().endsWith(QLatin1Char('Z')));

  EXPECT_EQ(run(QStringLiteral("file_search"), {}).value("error"), QStringLiteral("missing query"));
  EXPECT_TRUE(run(QStringLiteral("file_search"), {{"query", "x"}, {"path", "/etc"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("路径超出授权文件夹范围：")));
  const NativeFolderBinding refused = NativeFolderBinding::unresolved(
      NativeFolderBinding::ScopeError::sessionUnknown, QStringLiteral("refused"));
  EXPECT_EQ(run(QStringLiteral("file_search"), {{"query", "x"}}, refused).value("error"),
            QStringLiteral("refused"));
}

}  // namespace
