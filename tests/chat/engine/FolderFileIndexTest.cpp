#include "chat/engine/FolderFileIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QStringList list(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* text : texts) out.append(QString::fromUtf8(text));
  return out;
}

QString joined(const QStringList& texts) {
  return texts.join(QLatin1Char('|'));
}

TEST(FolderFileIndexTerms, ASCIIWordsAndCJKPairs) {
  struct Case {
    const char* query;
    QStringList terms;
  };
  const Case cases[] = {
      {"Q3 销售报表 xy", list({"q3", "xy", "售报", "报表", "销售"})},
      {"a", {}},
      {"报", {}},
      {"", {}},
      {"café abc中文", list({"中文"})},
      {"怎么办", list({"么办", "怎么"})},
      {"read_me.MD-file", list({"file", "md", "me", "read"})},
      {"销售，报表", list({"报表", "销售"})},
      {"report report REPORT", list({"report"})},
      {"兼容豈更", list({"兼容", "容豈", "豈更"})},
  };
  for (const Case& c : cases) {
    QStringList expected = c.terms;
    expected.sort();
    EXPECT_EQ(joined(FolderFileIndex::searchTerms(QString::fromUtf8(c.query))), joined(expected))
        << c.query;
  }
}

TEST(FolderFileIndexRanking, ScoresNamePathSummaryRecentChanges) {
  FolderFileIndex index;
  index.paths = list({"report/notes.md", "docs/report.md", "b/other.txt", "a/report.txt"});
  EXPECT_EQ(joined(FolderFileIndex::relevantPaths(index, "report", 10)),
            "a/report.txt|docs/report.md|report/notes.md");

  // 3 for the name, 3 as a recent change, 1 for having a summary (which does not match).
  index.recentChanges = list({"docs/report.md"});
  index.summaries.insert("docs/report.md", "季度数字");
  index.summaries.insert("b/other.txt", "the yearly report");
  EXPECT_EQ(joined(FolderFileIndex::relevantPaths(index, "report", 10)),
            "docs/report.md|a/report.txt|b/other.txt|report/notes.md");
  EXPECT_EQ(joined(FolderFileIndex::relevantPaths(index, "report", 2)),
            "docs/report.md|a/report.txt");
  EXPECT_TRUE(FolderFileIndex::relevantPaths(index, "nothing", 10).isEmpty());
  EXPECT_TRUE(FolderFileIndex::relevantPaths(FolderFileIndex{}, "report", 10).isEmpty());
}

TEST(FolderFileIndexRanking, WithoutTermsRecentThenSummarisedThenTheRest) {
  FolderFileIndex index;
  index.paths = list({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
  index.recentChanges = list({"gone.txt", "d.txt", " M c.txt"});
  index.summaries.insert("e.txt", "summary");
  index.summaries.insert("b.txt", "");
  EXPECT_EQ(joined(FolderFileIndex::relevantPaths(index, "?", 15)),
            "d.txt|e.txt|a.txt|b.txt|c.txt");
  EXPECT_EQ(joined(FolderFileIndex::relevantPaths(index, "", 2)), "d.txt|e.txt");
}

TEST(FolderFileIndexOutline, GroupsByTopDirectoryWithTheirCommonestExtensions) {
  QStringList paths;
  for (int i = 0; i < 12; ++i) paths << QStringLiteral("docs/t%1.TXT").arg(i);
  for (int i = 0; i < 3; ++i) paths << QStringLiteral("docs/sub/m%1.md").arg(i);
  paths << "docs/README"
        << "docs/.hidden"
        << "docs/x.json"
        << "top.md"
        << "Makefile"
        << "b/one.c"
        << "a/one.c";
  const QStringList expected{
      QStringLiteral("  docs/    18 个（txt 12、md 3、无扩展名 2）"),
      QStringLiteral("  (根目录)/    2 个（md 1、无扩展名 1）"),
      QStringLiteral("  a/    1 个（c 1）"),
      QStringLiteral("  b/    1 个（c 1）"),
  };
  EXPECT_EQ(FolderFileIndex::summarizeDirectories(paths), expected);
  EXPECT_TRUE(FolderFileIndex::summarizeDirectories({}).isEmpty());
}

TEST(FolderFileIndexSnippet, FirstMatchingNonBlankLineTrimmedAndCut) {
  struct Case {
    QString text;
    QStringList terms;
    QString snippet;
  };
  const QString hundred = QString(100, QLatin1Char('x'));
  const Case cases[] = {
      {"first\n \t\n\t  the Budget line \t\nbudget again", {"budget"}, "the Budget line"},
      {"a\r\nbudget b", {"budget"}, "budget b"},
      {"alpha\u2028beta", {"beta"}, "beta"},
      {"budget " + hundred, {"budget"}, ("budget " + hundred).first(80) + "…"},
      {QString(80, QLatin1Char('y')), {"y"}, QString(80, QLatin1Char('y'))},
      {"nothing here", {"budget"}, ""},
      // Cut by user-perceived characters: a flag of two code points counts once.
      {QString(79, QLatin1Char('z')) + "🇨🇳tail", {"tail"}, QString(79, QLatin1Char('z')) + "🇨🇳…"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderFileIndex::snippet(c.text, c.text.toLower(), c.terms), c.snippet)
        << c.text.toStdString();
}

// A bound folder on disk for the full-text search.
class FolderFileIndexSearch : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  void write(const QString& relative, const QByteArray& bytes) {
    const QString path = folder.filePath(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  ContentSearchResult search(const QStringList& terms, const QStringList& paths, int limit = 10,
                             ContentSearchLimits limits = {}) {
    return FolderFileIndex::searchContent(folder.path(), terms, paths, limit, limits);
  }

  QTemporaryDir folder;
};

TEST_F(FolderFileIndexSearch, RanksByMatchedTermsAndReadsOnlyPlainText) {
  write("a.md", "intro\n  预算 and 报表 here\n");
  write("b.txt", "only 报表 here");
  write("c.docx", "预算 报表");
  write("d.LOG", "nothing");
  write("e.csv", "报表,预算");
  const ContentSearchResult result =
      search({"预算", "报表", "怎么"}, {"a.md", "b.txt", "c.docx", "d.LOG", "e.csv", "missing.md"});
  const QList<ContentHit> expected{
      {"a.md", "预算 and 报表 here", 2}, {"e.csv", "报表,预算", 2}, {"b.txt", "only 报表 here", 1}};
  EXPECT_EQ(result.hits, expected);
  EXPECT_EQ(result.scanned, 4);
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(search({"报表"}, {"a.md", "b.txt", "e.csv"}, 1).hits.size(), 1);
}

TEST_F(FolderFileIndexSearch, StopTermsAloneReadNothing) {
  write("a.md", "怎么");
  EXPECT_EQ(search({"怎么", "什么"}, {"a.md"}), ContentSearchResult{});
  EXPECT_EQ(search(FolderFileIndex::searchTerms("怎么办"), {"a.md"}).scanned, 1);
}

TEST_F(FolderFileIndexSearch, ReadsTheFirst64KiBAndSkipsFilesCutInsideACharacter) {
  // 65,535 ASCII bytes then a three-byte character: the cut splits it.
  write("split.txt", QByteArray(65'535, 'a') + "中" + QByteArray(4'000, 'b') + "needle");
  write("late.txt", QByteArray(65'536, 'a') + "needle");
  write("early.txt", QByteArray(65'000, 'a') + "needle" + QByteArray(5'000, 'c'));
  write("latin1.txt", "needle \xE9t\xE9");
  const ContentSearchResult result =
      search({"needle"}, {"split.txt", "late.txt", "early.txt", "latin1.txt"});
  ASSERT_EQ(result.hits.size(), 1);
  EXPECT_EQ(result.hits.first().path, "early.txt");
  EXPECT_EQ(result.scanned, 2);
}

TEST_F(FolderFileIndexSearch, StopsAtTheFileCapAndAtTheTimeBudget) {
  QStringList paths;
  for (int i = 0; i < 250; ++i) {
    paths << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    write(paths.last(), "term");
  }
  const ContentSearchResult capped = search({"term"}, paths);
  EXPECT_EQ(capped.scanned, 200);
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.hits.size(), 10);
  EXPECT_EQ(capped.hits.first().path, "f000.txt");
  const ContentSearchResult whole = search({"term"}, paths.first(200));
  EXPECT_EQ(whole.scanned, 200);
  EXPECT_FALSE(whole.truncated);

  // A clock that moves 400 ms at each look: the look before the third file comes 1.2 s after
  // the start, past the budget of 1 s.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  ContentSearchLimits limits;
  limits.budget = std::chrono::seconds(1);
  limits.now = [now] { return *now += std::chrono::milliseconds(400); };
  const ContentSearchResult timed = search({"term"}, paths, 10, limits);
  EXPECT_EQ(timed.scanned, 2);
  EXPECT_TRUE(timed.truncated);
}

TEST_F(FolderFileIndexSearch, StaysInsideTheFolderAndReadsOnlyRegularFiles) {
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  QFile secret(outside.filePath("secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("needle outside");
  secret.close();
  write("inside.txt", "needle inside");
  ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), folder.filePath("link.txt")));
  ASSERT_TRUE(QFile::link(outside.path(), folder.filePath("out")));
  ASSERT_TRUE(QFile::link(folder.filePath("inside.txt"), folder.filePath("alias.txt")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.txt")).constData(), 0600), 0);
  // A listening socket under the folder; the name is short enough for a socket address.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketPath = QFile::encodeName(folder.filePath("s.txt"));
  ASSERT_LT(socketPath.size(), qsizetype(sizeof(address.sun_path)));
  std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  const ContentSearchResult result =
      search({"needle"}, {"link.txt", "out/secret.txt",
                          "../" + QFileInfo(outside.path()).fileName() + "/secret.txt", "pipe.txt",
                          "s.txt", "inside.txt", "alias.txt"});
  ::close(sock);
  const QList<ContentHit> expected{{"alias.txt", "needle inside", 1},
                                   {"inside.txt", "needle inside", 1}};
  EXPECT_EQ(result.hits, expected);
  EXPECT_EQ(result.scanned, 2);

  // A bound folder given through a link of its own is searched as the folder it names.
  QTemporaryDir links;
  ASSERT_TRUE(QFile::link(folder.path(), links.filePath("bound")));
  EXPECT_EQ(FolderFileIndex::searchContent(links.filePath("bound"), {"needle"}, {"inside.txt"}, 10)
                .scanned,
            1);
}

TEST_F(FolderFileIndexSearch, ExpandsALeadingTilde) {
  const QString home = QDir::homePath();
  QTemporaryDir underHome(home + "/index-XXXXXX");
  ASSERT_TRUE(underHome.isValid());
  QFile file(underHome.filePath("a.md"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("needle");
  file.close();
  const QString tilde = "~" + underHome.path().sliced(home.size());
  EXPECT_EQ(FolderFileIndex::searchContent(tilde, {"needle"}, {"a.md"}, 10).scanned, 1);
}

const QString kToolHint = QStringLiteral(
    "以上只是索引摘要，不是全部文件。按文件名找用 velto_native 的 file_search，按内容找用 "
    "shell_exec 跑 grep（cwd 已在本文件夹内），读取用 file_read / read_excel，PDF 与 Office "
    "文档用 read_document。");

TEST(FolderFileIndexPrompt, EachBranchOfTheText) {
  FolderFileIndex folder;
  folder.paths = list({"docs/report.md", "notes.txt"});
  folder.summaries.insert("docs/report.md", "季度报表");
  const QString head = QStringLiteral(
      "文件索引（共 2 个，普通目录）\n\n目录结构：\n  (根目录)/    1 个（txt 1）\n"
      "  docs/    1 个（md 1）\n\n");

  FolderFileIndex hits = folder;
  hits.contentHits = {{"notes.txt", "预算在这里", 1}, {"a.txt", "", 1}};
  hits.contentScanned = 7;
  hits.contentTruncated = true;

  FolderFileIndex noText = folder;
  FolderFileIndex missed = folder;
  missed.contentScanned = 3;
  FolderFileIndex missedPart = missed;
  missedPart.contentTruncated = true;

  FolderFileIndex git;
  git.isGitRepo = true;
  for (int i = 0; i < 12; ++i) git.recentChanges << QStringLiteral("c%1").arg(i);

  struct Case {
    const char* name;
    const FolderFileIndex& index;
    QString query;
    QString text;
  };
  const Case cases[] = {
      {"relevant", folder, "季度 report",
       head +
           "与本次问题相关的文件（共 1 条，按文件名/摘要匹配）：\ndocs/report.md  ← 季度报表\n\n" +
           kToolHint},
      {"no terms", folder, "?",
       head +
           "与本次问题相关的文件（共 2 条，按文件名/摘要匹配）：\ndocs/report.md  ← "
           "季度报表\nnotes.txt\n\n" +
           kToolHint},
      {"content hits", hits, "预算",
       head +
           "文件名与摘要均未命中；已全文检索 7 个文本文件，未覆盖全部，命中以下 2 条：\n"
           "notes.txt  ← 预算在这里\na.txt  ← \n\n" +
           kToolHint},
      {"no text files", noText, "预算",
       head +
           "⚠️ "
           "本轮问题在文件名与摘要中无命中，且本文件夹没有可全文检索的文本文件（全文检索只覆盖 "
           "md/txt/csv 等纯文本，不含 docx/pdf 等二进制）。用 read_document "
           "打开可疑文档确认，**不要凭通用知识作答**。\n\n" +
           kToolHint},
      {"missed everywhere", missed, "预算",
       head +
           "⚠️ 本轮问题在文件名、摘要、全文三处均无命中。已全文检索 "
           "3 "
           "个文本文件（已覆盖全部文本文件）。**不要凭通用知识作答**：先换个说法用 shell_exec "
           "跑一次 grep；仍找不到就明确告诉用户「这个文件夹里没有相关内容」，不要编。\n\n" +
           kToolHint},
      {"missed, partly searched", missedPart, "预算",
       head +
           "⚠️ 本轮问题在文件名、摘要、全文三处均无命中。已全文检索 "
           "3 "
           "个文本文件（未覆盖全部，可换词再搜）。**不要凭通用知识作答**：先换个说法用 "
           "shell_exec 跑一次 grep；仍找不到就明确告诉用户「这个文件夹里没有相关内容」，不要编。"
           "\n\n" +
           kToolHint},
      {"empty query, no files", git, "",
       "文件索引（共 0 个，git 仓库）\n\n近期变更：\nc0\nc1\nc2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\n\n" +
           kToolHint},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderFileIndex::promptText(c.index, c.query).toStdString(), c.text.toStdString())
        << c.name;
}

TEST(FolderFileIndexPrompt, HeaderSaysTruncatedFrom300Files) {
  for (const int count : {299, 300}) {
    FolderFileIndex index;
    for (int i = 0; i < count; ++i) index.paths << QStringLiteral("f%1").arg(i);
    const QString header = FolderFileIndex::promptText(index, {}).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(header, QStringLiteral("文件索引（共 %1 个，普通目录%2）")
                          .arg(count)
                          .arg(count == 300 ? QStringLiteral("，已截断") : QString()));
  }
}

TEST(FolderFileIndexPrompt, CappedAt3000CharactersWithANote) {
  FolderFileIndex index;
  index.recentChanges = {QStringLiteral("x")};
  const qsizetype base = FolderFileIndex::promptText(index, {}).size();
  // Three thousand characters exactly stay whole; one more is cut with the note. The padding
  // is a flag of two code points per character, so the cut counts characters, not code units.
  const QString flag = QStringLiteral("🇨🇳");
  for (const qsizetype total : {3000, 3001}) {
    index.recentChanges = {flag.repeated(total - base + 1)};
    const QString text = FolderFileIndex::promptText(index, {});
    if (total == 3000) {
      EXPECT_FALSE(text.contains(QStringLiteral("…[索引已按体量上限截断")));
      EXPECT_TRUE(text.endsWith(kToolHint));
      continue;
    }
    const QString note = QStringLiteral("\n…[索引已按体量上限截断，用 file_search 补齐]");
    ASSERT_TRUE(text.endsWith(note));
    const QString kept = text.chopped(note.size());
    EXPECT_TRUE(kept.endsWith(kToolHint.chopped(1))) << kept.right(20).toStdString();
    EXPECT_FALSE(kept.endsWith(kToolHint));
  }
}

}  // namespace
